// Methods: changes.stage, changes.unstage, changes.discard, commit.create
#include "handlers/dispatch.h"
#include "handlers/git_steps.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane_agent::handlers {

namespace {

using lumvane_core::Repo;

Result<std::vector<std::string>> checked_paths(const json& params) {
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    LV_TRY(lumvane_core::security::validate_paths(*paths));
    return paths;
}

std::vector<std::string> then_paths(std::vector<std::string> args,
                                    const std::vector<std::string>& paths) {
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

Result<json> stage_files(const Repo& repo, const json& params) {
    if (P::boolean(params, "all", false)) return run_ok(repo, {"add", "-A"});
    auto paths = checked_paths(params);
    if (!paths) return std::move(paths).error();
    return run_ok(repo, then_paths({"add"}, *paths));
}

Result<json> unstage_files(const Repo& repo, const json& params) {
    auto paths = checked_paths(params);
    if (!paths) return std::move(paths).error();
    if (repo.head()) return run_ok(repo, then_paths({"reset", "-q", "HEAD"}, *paths));
    // Without a commit there is nothing to reset to: the entries are dropped.
    return run_ok(repo, then_paths({"rm", "--cached", "-r", "-q"}, *paths));
}

// R, then the body under the repository's lock.
template <class Body>
Result<json> exclusive_on_repo(const AgentPtr& agent, const json& params, Body body) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return agent->exclusive(opened->id, [&] { return body(opened->repo, params); });
}

Result<json> stage(const AgentPtr& agent, const json& params, const std::string&) {
    return exclusive_on_repo(agent, params, stage_files);
}

Result<json> unstage(const AgentPtr& agent, const json& params, const std::string&) {
    return exclusive_on_repo(agent, params, unstage_files);
}

}  // namespace

void add_changes_methods(MethodTable& table) {
    table["changes.stage"] = stage;
    table["changes.unstage"] = unstage;
}

}  // namespace lumvane_agent::handlers
