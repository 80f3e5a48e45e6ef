// Methods: remote.list, remote.add, remote.check, remote.fetch, remote.pull, remote.push
#include "core/remote.h"

#include "handlers/dispatch.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane_agent::handlers {

namespace {

namespace remote = lumvane_core::remote;
using lumvane_core::CancelToken;
using lumvane_core::Unit;

// Answers with the list itself, not wrapped in an object, and takes no lock.
Result<json> list(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto remotes = remote::list(opened->repo);
    if (!remotes) return std::move(remotes).error();
    return json(*remotes);
}

Result<json> add(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // The lambda names its return type because its branches return an Error and a json, from which
    // no single type could be deduced. LV_TRY and the early returns leave the lambda, not add, so
    // an error travels back through exclusive.
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        auto name = P::str(params, "name");
        if (!name) return std::move(name).error();
        auto url = P::str(params, "url");
        if (!url) return std::move(url).error();
        LV_TRY(remote::add(opened->repo, *name, *url));
        return ok();
    });
}

// A remote that does not answer is a result; only a bad request is an error.
Result<json> check(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto name = P::str(params, "remote");
    if (!name) return std::move(name).error();
    // Uses the agent's GitHub account, as fetch and push do, so the check runs with the same
    // account as a real transfer.
    auto checked = remote::check(opened->repo, *name, agent->github_account());
    if (checked) return json{{"connected", true}};
    const Error& e = checked.error();
    // These two codes blame the request, such as a remote name that does not exist, and stay
    // errors. Any other code, Internal for instance, becomes a successful answer with "connected"
    // false and the code's wire name in "errorKind".
    if (e.code == ErrorCode::NotFound || e.code == ErrorCode::InvalidParams) return e;
    return json{{"connected", false},
                {"errorKind", lumvane_core::wire_name(e.code)},
                {"message", e.message}};
}

// Fetch and push share their guards: the lock, a cancel token and progress.
template <class Transfer>
Result<json> transfer(const AgentPtr& agent, const json& params, const std::string& op_id,
                      Transfer run) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // The lock is outermost and the token is made inside it, so run starts with both in place.
    // Nesting them the other way would register the operation as cancellable while it still waits
    // for the lock.
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        return agent->cancellable(op_id, [&](CancelToken token) -> Result<json> {
            // A missing "remote" is no error here; the empty optional goes on to run, which has to
            // settle what it means.
            auto name = P::opt_str(params, "remote");
            LV_TRY(run(opened->repo, name, agent->github_account(), token,
                       report_progress(agent, op_id), lumvane_core::NetworkLimits{}));
            return ok();
        });
    });
}

// op_id is the request's id as text. It names the operation for both the cancel token and the
// progress reports, so a client can match them to its own request.
Result<json> fetch(const AgentPtr& agent, const json& params, const std::string& op_id) {
    return transfer(agent, params, op_id, remote::fetch);
}

Result<json> push(const AgentPtr& agent, const json& params, const std::string& op_id) {
    return transfer(agent, params, op_id, remote::push);
}

}  // namespace

void add_remote_methods(MethodTable& table) {
    table["remote.list"] = list;
    table["remote.add"] = add;
    table["remote.check"] = check;
    table["remote.fetch"] = fetch;
    table["remote.push"] = push;
}

}  // namespace lumvane_agent::handlers
