#pragma once
// The method table: a fixed map from exact method name to handler. Each area
// file adds its rows through its own `add_*_methods`.

#include <functional>
#include <map>
#include <string>

#include "agent.h"
#include "handlers/reply.h"

namespace lumvane_agent::handlers {

using Handler = std::function<Result<Reply>(const AgentPtr& agent, const json& params,
                                            const std::string& op_id)>;
using MethodTable = std::map<std::string, Handler>;

Result<Reply> dispatch_reply(const AgentPtr& agent, const std::string& method, const json& params,
                             const std::string& op_id);
// The same answer as a document, for callers that inspect it.
Result<json> dispatch(const AgentPtr& agent, const std::string& method, const json& params,
                      const std::string& op_id);

// The marker for a name that is not in the table (-32601 on the wire).
Error method_not_found();
bool is_method_not_found(const Error& e);

// {"ok": true}
json ok();

void add_engine_methods(MethodTable& table);
void add_repo_methods(MethodTable& table);
void add_history_methods(MethodTable& table);
void add_changes_methods(MethodTable& table);
void add_branch_methods(MethodTable& table);
void add_remote_methods(MethodTable& table);
void add_publish_methods(MethodTable& table);
void add_preview_methods(MethodTable& table);
void add_conflict_methods(MethodTable& table);
void add_identity_methods(MethodTable& table);
void add_accounts_methods(MethodTable& table);
void add_ai_methods(MethodTable& table);

}  // namespace lumvane_agent::handlers
