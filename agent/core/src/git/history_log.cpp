#include <algorithm>

#include "base/text.h"
#include "core/git/history.h"

namespace lumvane::core::history {

uint64_t clamp_limit(uint64_t limit) {
    return std::clamp<uint64_t>(limit, 1, kMaxLogLimit);
}

Result<std::vector<Commit>> log(const Repo& repo, const std::optional<std::string>& rev, bool all,
                                uint64_t skip, uint64_t limit) {
    // A named revision must not list anything on a branch without commits,
    // so the current commit is checked first.
    if (!all && rev && !repo.head()) return std::vector<Commit>{};
    // Every ref: newest first across the lines of history (still never a parent before its
    // children), since a topological order lists a whole unrelated line before the current
    // branch's tip. One line keeps its side branches together.
    std::vector<std::string> args = {"log",
                                     "-z",
                                     all ? "--date-order" : "--topo-order",
                                     kCommitFormat,
                                     "-n",
                                     std::to_string(clamp_limit(limit)),
                                     "--skip",
                                     std::to_string(skip)};
    if (all) {
        args.push_back("--all");
    } else if (rev) {
        LV_TRY(security::validate_rev(*rev));
        args.push_back(*rev);
    }
    args.push_back("--");
    auto out = repo.run(args);
    if (!out) {
        // The log of HEAD fails on a branch without commits; only then is
        // HEAD asked about, which saves a git run on every page.
        if (!all && !rev && !repo.head()) return std::vector<Commit>{};
        return std::move(out).error();
    }
    // Read in place; only a log that is not UTF-8 is copied to be mended.
    std::string_view bytes = out->stdout_bytes;
    if (lumvane::base::is_valid_utf8(bytes)) return read_log(bytes);
    return read_log(lumvane::base::lossy_utf8(bytes));
}

}  // namespace lumvane::core::history
