// "agent.hello", "agent.shutdown" and "operation.cancel".
#include "base/text.h"
#include "handlers/dispatch.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

// A missing git is part of the answer, not a failure: the client still gets the versions and the
// data folder, with the reason under "git".
Result<json> hello(const AgentPtr& agent, const json&, const std::string&) {
    json git;
    if (agent->git_path) {
        const auto& g = agent->git_path.value();
        // JSON text must be UTF-8 but a path need not be, hence the lossy conversion: the text
        // shown may differ from the path on disk.
        git = {{"available", true},
               {"path", lumvane::base::lossy_utf8_path(g.path)},
               {"supportsConflictPreview", g.at_least()},
               {"version", g.version}};
    } else {
        git = {{"available", false}, {"error", agent->git_path.error().message}};
    }
    return json{{"agentVersion", kAgentVersion},
                {"apiVersion", kApiVersion},
                {"dataDir", lumvane::base::lossy_utf8_path(agent->data_dir)},
                {"git", git}};
}

// The read loop answers it and then stops reading; the shut-down follows.
Result<json> shutdown(const AgentPtr&, const json&, const std::string&) {
    return ok();
}

// The id is the one a cancellable request runs under. An absent or non-text "operationId" is an
// error; otherwise the outcome of the agent's cancel is the answer.
Result<json> cancel(const AgentPtr& agent, const json& params, const std::string&) {
    auto id = P::str(params, "operationId");
    if (!id) return std::move(id).error();
    return json{{"cancelled", agent->cancel(*id)}};
}

}  // namespace

void add_engine_methods(MethodTable& table) {
    table["agent.hello"] = Method(hello, Method::Kind::Quick);
    table["agent.shutdown"] = Method(shutdown, Method::Kind::EndsSession);
    table["operation.cancel"] = Method(cancel, Method::Kind::Quick);
}

}  // namespace lumvane::host::handlers
