#include "core/git/committing.h"

namespace lumvane::core::commit {

Result<Unit> create(const Repo& repo, const std::string& message) {
    RunOptions opts;
    opts.input = message;
    auto run = repo.run_with({"commit", "--cleanup=strip", "-F", "-"}, opts);
    if (!run) return std::move(run).error();
    return Unit{};
}

Result<Unit> conclude_merge(const Repo& repo) {
    // Without an editor git keeps the comment lines of the message it prepared ("# Conflicts:"
    // and the paths); they are stripped as its editor would.
    auto run = repo.run({"commit", "--no-edit", "--cleanup=strip"});
    if (!run) return std::move(run).error();
    return Unit{};
}

}  // namespace lumvane::core::commit
