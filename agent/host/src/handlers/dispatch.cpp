/*
 * Builds the one table of methods from the rows of each area and runs requests through it by exact
 * name. `dispatch_reply` finds the row and calls it on the current thread, passing its errors on,
 * and `dispatch` wraps that for callers that want the reply as JSON. An unknown name becomes an
 * Internal error.
 */
#include "handlers/dispatch.h"

namespace lumvane::host::handlers {

namespace {

const MethodTable& table() {
    // Filled on first use; C++ makes other threads wait until that is done. The table does not
    // change afterwards, so the pointers `find_method` returns stay valid.
    static const MethodTable kTable = [] {
        MethodTable t;
        add_engine_methods(t);
        add_repo_methods(t);
        add_history_methods(t);
        add_changes_methods(t);
        add_branch_methods(t);
        add_remote_methods(t);
        add_publish_methods(t);
        add_preview_methods(t);
        add_conflict_methods(t);
        add_identity_methods(t);
        add_accounts_methods(t);
        add_ai_methods(t);
        add_claude_methods(t);
        return t;
    }();
    return kTable;
}

}  // namespace

const Method* find_method(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second;
}

json ok() {
    return json{{"ok", true}};
}

Result<Reply> dispatch_reply(const AgentPtr& agent, const std::string& method, const json& params,
                             const std::string& op_id) {
    const Method* row = find_method(method);
    if (!row) return Error::make(ErrorCode::Internal, "Método desconocido: " + method);
    return row->run(agent, params, op_id);
}

Result<json> dispatch(const AgentPtr& agent, const std::string& method, const json& params,
                      const std::string& op_id) {
    auto reply = dispatch_reply(agent, method, params, op_id);
    if (!reply) return std::move(reply).error();
    return reply->document();
}

}  // namespace lumvane::host::handlers
