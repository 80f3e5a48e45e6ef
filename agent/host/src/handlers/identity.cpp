// Methods: git.identity.get, git.identity.set
#include "core/git/identity.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

// Needs git but no repository, so "repositoryId" is not read; a git that cannot be had is the
// error.
Result<json> identity_get(const AgentPtr& agent, const json&, const std::string&) {
    auto git = agent->git();
    if (!git) return std::move(git).error();
    return to_json(lumvane::core::commit::identity(*git, std::nullopt));
}

Result<json> identity_set(const AgentPtr& agent, const json& params, const std::string&) {
    auto git = agent->git();
    if (!git) return std::move(git).error();
    // Both texts are read before anything is written, so a request with a name but no email
    // changes nothing. Empty texts pass here and go on to set_global_identity.
    auto name = P::str(params, "name");
    if (!name) return std::move(name).error();
    auto email = P::str(params, "email");
    if (!email) return std::move(email).error();
    auto written = lumvane::core::commit::set_global_identity(*git, *name, *email);
    if (!written) return std::move(written).error();
    return ok();
}

}  // namespace

void add_identity_methods(MethodTable& table) {
    table["git.identity.get"] = identity_get;
    table["git.identity.set"] = identity_set;
}

}  // namespace lumvane::host::handlers
