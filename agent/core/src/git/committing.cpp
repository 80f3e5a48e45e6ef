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
    auto run = repo.run({"commit", "--no-edit"});
    if (!run) return std::move(run).error();
    return Unit{};
}

}  // namespace lumvane::core::commit
