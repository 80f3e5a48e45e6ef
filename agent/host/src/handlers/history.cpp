// Methods: history.*, changes.diff
#include <algorithm>
#include <iterator>
#include <limits>

#include "core/git/diff.h"
#include "core/git/graph.h"
#include "core/git/history.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/read_ahead.h"

namespace lumvane::host::handlers {

namespace {

namespace history = lumvane::core::history;
namespace diff = lumvane::core::diff;
using lumvane::core::Repo;

// The required text members, in order; the first missing one is the error.
struct Texts {
    std::vector<std::string> values;
    std::optional<Error> missing;
};
// Stops at the first absent name. For {"path", "sha"} with only "sha" given, `missing` names
// "path" and `values` stays empty, so index `values` only when `missing` is empty.
Texts required(const json& params, std::initializer_list<const char*> names) {
    Texts t;
    for (const char* name : names) {
        auto value = P::str(params, name);
        if (!value) {
            t.missing = std::move(value).error();
            return t;
        }
        t.values.push_back(std::move(*value));
    }
    return t;
}

Result<Reply> log(const AgentPtr& agent, const json& params, const std::string&) {
    auto rev = P::opt_str(params, "rev");
    bool all = P::boolean(params, "all", false);
    uint64_t skip = P::usize(params, "skip", 0);
    // The limit is clamped before it is added to skip, so the sum below uses the page size really
    // answered.
    uint64_t limit = history::clamp_limit(P::usize(params, "limit", history::kDefaultLogLimit));
    // No parameter of this method is required, so there is no parameter error to pass.
    return read_with_repo(agent, params, std::nullopt, [&](const Repo& repo) -> Result<Reply> {
        // Lanes carry on from the commits above a page, so the page is laid out together with
        // them (read in runs of at most the largest page) and only its own rows are answered.
        const uint64_t wanted =
            skip > std::numeric_limits<uint64_t>::max() - limit ? skip : skip + limit;
        // If skip + limit would overflow, wanted stays at skip: all the rows read are then dropped
        // below and the page is empty.
        std::vector<lumvane::core::Commit> walked;
        for (uint64_t offset = 0; offset < wanted;) {
            // Were the largest page 100, a wanted of 250 would be read in runs of 100, 100 and 50.
            const uint64_t run = std::min<uint64_t>(wanted - offset, history::kMaxLogLimit);
            auto commits = history::log(repo, rev, all, offset, run);
            if (!commits) return std::move(commits).error();
            const uint64_t got = commits->size();
            walked.insert(walked.end(), std::make_move_iterator(commits->begin()),
                          std::make_move_iterator(commits->end()));
            offset += got;
            // A short run means the history has ended. This also covers an empty run, which would
            // leave offset unchanged and loop forever.
            if (got < run) break;
        }
        auto rows = history::graph(std::move(walked));
        // Bounded by the rows there are: a skip of 100 over 30 rows erases 30 and answers an empty
        // page, where erasing 100 would run past the end.
        rows.erase(rows.begin(), rows.begin() + std::min<uint64_t>(skip, rows.size()));
        return written(Result<std::vector<lumvane::core::GraphRow>>(std::move(rows)));
    });
}

Result<json> commit_detail(const AgentPtr& agent, const json& params, const std::string&) {
    auto p = required(params, {"sha"});
    // The work must only read and must bear running twice: read_with_repo may start it early on
    // another thread and, if the opened repository differs from the guess, run it again. It waits
    // for the early run before returning, so capturing locals by reference holds.
    return read_with_repo(agent, params, p.missing, [&](const Repo& repo) {
        // The index is valid because the work is not called while p.missing holds an error.
        return to_json(history::detail(repo, p.values[0]));
    });
}

Result<json> file_at(const AgentPtr& agent, const json& params, const std::string&) {
    auto p = required(params, {"rev", "path"});
    return read_with_repo(agent, params, p.missing, [&](const Repo& repo) -> Result<json> {
        auto content = history::file_at(repo, p.values[0], p.values[1]);
        if (!content) return std::move(content).error();
        return json{{"content", std::move(*content)}};
    });
}

Result<Reply> commit_diff(const AgentPtr& agent, const json& params, const std::string&) {
    // The order of names fixes both the indexes used below and which absence is reported first.
    auto p = required(params, {"path", "sha"});
    return read_with_repo(agent, params, p.missing, [&](const Repo& repo) {
        return written(diff::file_diff(repo, p.values[0], diff::CommitChange{p.values[1]}));
    });
}

Result<Reply> compare(const AgentPtr& agent, const json& params, const std::string&) {
    auto p = required(params, {"path", "from", "to"});
    return read_with_repo(agent, params, p.missing, [&](const Repo& repo) {
        return written(diff::file_diff(repo, p.values[0], diff::Between{p.values[1], p.values[2]}));
    });
}

Result<Reply> changes_diff(const AgentPtr& agent, const json& params, const std::string&) {
    // An absent or non-boolean "staged" reads as false, which selects the working tree.
    bool staged = P::boolean(params, "staged", false);
    auto p = required(params, {"path"});
    lumvane::core::DiffTarget target = diff::WorkingTree{};
    if (staged) target = diff::Index{};
    return read_with_repo(agent, params, p.missing, [&](const Repo& repo) {
        return written(diff::file_diff(repo, p.values[0], target));
    });
}

}  // namespace

// Handlers answering a json and those answering a Reply share the table. None names a
// Method::Kind, so Method's own default applies.
void add_history_methods(MethodTable& table) {
    table["history.log"] = log;
    table["history.commit"] = commit_detail;
    table["history.fileAt"] = file_at;
    table["history.diff"] = commit_diff;
    table["history.compare"] = compare;
    table["changes.diff"] = changes_diff;
}

}  // namespace lumvane::host::handlers
