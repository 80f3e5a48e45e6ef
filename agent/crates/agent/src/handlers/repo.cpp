// Methods: repo.list, repo.open, repo.init, repo.clone, repo.forget, repo.status
#include "core/status.h"
#include "handlers/dispatch.h"
#include "handlers/guards.h"

namespace lumvane_agent::handlers {

namespace {

// Nothing is kept between calls: each request opens the repository again and computes its status
// afresh, without taking the lock. The record becomes JSON through its own conversion.
Result<json> repo_status(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto st = lumvane_core::status::status(opened->repo);
    if (!st) return std::move(st).error();
    return json(*st);
}

}  // namespace

void add_repo_methods(MethodTable& table) {
    table["repo.status"] = repo_status;
}

}  // namespace lumvane_agent::handlers
