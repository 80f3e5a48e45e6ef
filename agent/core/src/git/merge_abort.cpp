// Giving up a stopped merge without losing what the user staged meanwhile.
#include <algorithm>

#include "core/git/command.h"
#include "core/git/conflict.h"
#include "nul_paths.h"

namespace lumvane::core::conflict {

namespace {

// The paths of "git diff --name-only -z" over the given revisions.
Result<std::vector<std::string>> changed_paths(const Repo& repo, std::vector<std::string> args) {
    args.insert(args.begin(), {"diff", "--no-renames", "--name-only", "-z"});
    args.push_back("--");
    return nul_paths(repo, args);
}

}  // namespace

Result<Unit> abort_merge(const Repo& repo) {
    auto staged = changed_paths(repo, {"--cached", "HEAD"});
    if (!staged) return std::move(staged).error();
    auto merged = changed_paths(repo, {"HEAD", "MERGE_HEAD"});
    if (!merged) return std::move(merged).error();
    std::vector<std::string> outside;
    for (auto& path : *staged) {
        if (std::find(merged->begin(), merged->end(), path) == merged->end()) {
            outside.push_back(std::move(path));
        }
    }
    // "merge --abort" resets every staged entry to HEAD and its working file
    // with it; unstaged first, work the merge never touched keeps its file.
    if (!outside.empty()) LV_TRY(repo.run_on_paths({"reset", "-q", "HEAD"}, outside));
    LV_TRY(repo.run({"merge", "--abort"}));
    return Unit{};
}

}  // namespace lumvane::core::conflict
