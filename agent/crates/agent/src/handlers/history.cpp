// Methods: history.*, changes.diff
#include "core/history.h"
#include "core/diff.h"
#include "core/graph.h"
#include "handlers/dispatch.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane_agent::handlers {

namespace {

namespace history = lumvane_core::history;
namespace diff = lumvane_core::diff;

// Passes an error through unchanged; for a value, T needs a JSON conversion that json(*value) can
// find.
template <class T>
Result<json> as_json(Result<T> value) {
    if (!value) return std::move(value).error();
    return json(*value);
}

// "rev", "all", "skip" and "limit" may all be left out, so a request with only "repositoryId" gets
// the first page at the default limit.
Result<json> log(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto rev = P::opt_str(params, "rev");
    bool all = P::boolean(params, "all", false);
    uint64_t skip = P::usize(params, "skip", 0);
    // The default goes through clamp_limit as well, so whatever limit reaches history::log has
    // been clamped.
    uint64_t limit = history::clamp_limit(P::usize(params, "limit", history::kDefaultLogLimit));
    auto commits = history::log(opened->repo, rev, all, skip, limit);
    if (!commits) return std::move(commits).error();
    // The commits are moved into graph, which makes the answer; the local list must not be read
    // after this.
    return json(history::graph(std::move(*commits)));
}

// Here "rev" is required, unlike in log, and the text is wrapped in an object under "content"
// instead of being the whole answer.
Result<json> file_at(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto rev = P::str(params, "rev");
    if (!rev) return std::move(rev).error();
    auto path = P::str(params, "path");
    if (!path) return std::move(path).error();
    auto content = history::file_at(opened->repo, *rev, *path);
    if (!content) return std::move(content).error();
    return json{{"content", std::move(*content)}};
}

// Parameters are checked one by one and the first failure is returned: with both "path" and "sha"
// missing, the error is about "path".
Result<json> commit_diff(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto path = P::str(params, "path");
    if (!path) return std::move(path).error();
    auto sha = P::str(params, "sha");
    if (!sha) return std::move(sha).error();
    // The type of the third argument tells file_diff what to compare; the handlers for compare and
    // changes.diff differ from this one mainly in that argument.
    return as_json(diff::file_diff(opened->repo, *path, diff::CommitChange{*sha}));
}

Result<json> compare(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto path = P::str(params, "path");
    if (!path) return std::move(path).error();
    auto from = P::str(params, "from");
    if (!from) return std::move(from).error();
    auto to = P::str(params, "to");
    if (!to) return std::move(to).error();
    // Between takes "from" first and "to" second; swapping them would turn the diff round.
    return as_json(diff::file_diff(opened->repo, *path, diff::Between{*from, *to}));
}

Result<json> changes_diff(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    bool staged = P::boolean(params, "staged", false);
    auto path = P::str(params, "path");
    if (!path) return std::move(path).error();
    // Declared as DiffTarget so that either alternative fits. The working tree is the default and
    // {"staged": true} replaces it with the index, so a request without "staged" gets the unstaged
    // side.
    lumvane_core::DiffTarget target = diff::WorkingTree{};
    if (staged) target = diff::Index{};
    return as_json(diff::file_diff(opened->repo, *path, target));
}

}  // namespace

// None of these handlers calls agent->exclusive, while the ones that stage, discard, fetch or push
// do. A method added here that writes to the repository would need that lock.
void add_history_methods(MethodTable& table) {
    table["history.log"] = log;
    table["history.fileAt"] = file_at;
    table["history.diff"] = commit_diff;
    table["history.compare"] = compare;
    table["changes.diff"] = changes_diff;
}

}  // namespace lumvane_agent::handlers
