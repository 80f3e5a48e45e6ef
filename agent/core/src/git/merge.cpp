/*
 * Merges a revision into the current branch and reports either the new head or the conflicts that
 * stopped it; any other failure becomes an error.
 */
#include "core/git/merge.h"

#include "core/git/conflict.h"

namespace lumvane::core {

void to_json(lumvane::base::json& j, const MergeResult& m) {
    j = lumvane::base::json{
        {"fastForward", m.fast_forward},
        {"conflicts", m.conflicts},
        {"head", m.head ? lumvane::base::json(*m.head) : lumvane::base::json()},
    };
}

namespace branch {

Result<MergeResult> merge(const Repo& repo, const std::string& rev) {
    auto theirs = repo.resolve(rev);
    if (!theirs) return std::move(theirs).error();
    std::optional<std::string> before = repo.head();

    RunOptions opts;
    // Exit code 1 must come back as a run, not an error, so that the conflicts can be listed
    // below.
    opts.ok_codes = {1};
    const std::vector<std::string> args = {"merge", "--no-edit", "-m", "Merge " + rev, *theirs};
    auto run = repo.run_with(args, opts);
    if (!run) return std::move(run).error();

    if (run->exit_code == 0) {
        std::optional<std::string> after = repo.head();
        // A merge commit would have an id of its own, so a head equal to theirs means none was
        // made.
        return MergeResult{after == *theirs, {}, after};
    }
    auto conflicts = conflict::list(repo);
    if (!conflicts) return std::move(conflicts).error();
    if (!conflicts->empty()) return MergeResult{false, std::move(*conflicts), before};
    // Exit code 1 without conflicted paths is a failure, classified from both output streams.
    return classify(run->text() + "\n" + run->stderr_text, args, false, repo.root,
                    run->hook_failed);
}

}  // namespace branch
}  // namespace lumvane::core
