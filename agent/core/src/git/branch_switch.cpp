// Moving the working folder to another commit without clearing what git does
// not track: git refuses for untracked files, but replaces ignored ones (and
// clears ignored folders) silently.
#include <algorithm>
#include <unordered_set>

#include "core/git/branch.h"
#include "core/git/files.h"
#include "nul_paths.h"

namespace lumvane::core::branch {

namespace {

constexpr const char* kWouldOverwrite =
    "Tienes cambios sin guardar que se sobrescribirían. Haz un commit o descártalos antes de "
    "continuar.";

}  // namespace

// Returns the obstacles in the order they are found, each one once. An empty path list returns
// early, without running git.
Result<std::vector<std::string>> untracked_in_the_way(const Repo& repo,
                                                      const std::vector<std::string>& paths) {
    std::vector<std::string> found;
    if (paths.empty()) return found;
    auto index = nul_paths(repo, {"ls-files", "-z"});
    if (!index) return std::move(index).error();
    // Tracked means present in the index, so a file that is staged but not yet committed is not
    // reported as untracked.
    const std::unordered_set<std::string> tracked(index->begin(), index->end());
    auto is_tracked = [&](const std::string& p) { return tracked.contains(p); };
    for (const auto& path : paths) {
        auto obstacle = files::in_the_way(repo.root, path, is_tracked);
        if (obstacle && std::find(found.begin(), found.end(), *obstacle) == found.end()) {
            found.push_back(std::move(*obstacle));
        }
    }
    return found;
}

// Compares the current commit with the target and fails with DirtyWorktree if an untracked item is
// in the way. A target spelled differently from the head misses the first shortcut, but equal
// commits then give an empty diff and the same success.
Result<Unit> check_switch(const Repo& repo, const std::string& target) {
    auto head = repo.head();
    if (head == target) return Unit{};
    // Without a head commit there is nothing to compare, so every file of the target counts.
    // --no-renames lists a moved file under both its old and new path, and -z leaves unusual names
    // unquoted.
    auto changed =
        head ? nul_paths(repo, {"diff", "--no-renames", "--name-only", "-z", *head, target, "--"})
             : nul_paths(repo, {"ls-tree", "-r", "--name-only", "-z", target});
    if (!changed) return std::move(changed).error();
    auto found = untracked_in_the_way(repo, *changed);
    if (!found) return std::move(found).error();
    if (found->empty()) return Unit{};
    std::string detail;
    // The detail carries one path per line, after the general message.
    for (const auto& path : *found) detail += path + "\n";
    return Error::make(ErrorCode::DirtyWorktree, kWouldOverwrite).with_detail(detail);
}

}  // namespace lumvane::core::branch
