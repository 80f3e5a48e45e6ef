// Methods: remote.publishInfo, remote.publish
#include "core/github/publish.h"
#include "handlers/dispatch.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

Result<json> publish_info(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto info = lumvane::core::publish::info(opened->repo, agent->github_account());
    if (!info) return std::move(info).error();
    return json(*info);
}

Result<json> publish(const AgentPtr& agent, const json& params, const std::string& op_id) {
    auto req = open_repo_with(agent, params, "name");
    if (!req) return std::move(req).error();
    // The description is optional: absent or not text, it becomes empty instead of an error.
    const std::string description = P::opt_str(params, "description").value_or("");
    // Private unless the request says false, so a forgotten or mistyped flag does not make the
    // repository public.
    const bool is_private = P::boolean(params, "private", true);
    const auto account = agent->github_account();
    // The lock is keyed by the repository's id and is asked for only after the parameters are
    // read, so a bad request does not wait for it.
    return agent->exclusive(req->opened.id, [&]() -> Result<json> {
        return agent->cancellable(op_id, [&](lumvane::core::CancelToken cancel) -> Result<json> {
            // The cancel token and the progress reports both belong to op_id, the id a client
            // gives to "operation.cancel".
            auto created = lumvane::core::publish::publish(agent->github, req->opened.repo, account,
                                                           req->text, description, is_private,
                                                           cancel, report_progress(agent, op_id));
            if (!created) return std::move(created).error();
            return json(*created);
        });
    });
}

}  // namespace

void add_publish_methods(MethodTable& table) {
    table["remote.publishInfo"] = publish_info;
    // Registered as Cancellable because the handler runs under its op_id; publishInfo ignores that
    // id.
    table["remote.publish"] = Method(publish, Method::Kind::Cancellable);
}

}  // namespace lumvane::host::handlers
