#pragma once
// The method table: a fixed map from exact method name to handler. Each area
// file adds its rows through its own `add_*_methods`.

#include <functional>
#include <map>
#include <string>

#include "agent.h"

namespace lumvane_agent::handlers {

using Handler = std::function<Result<json>(const AgentPtr& agent, const json& params,
                                           const std::string& op_id)>;

struct Method {
    Method() = default;
    template <class F>
    Method(F handler, bool ends = false) : run(std::move(handler)), ends_session(ends) {}

    Handler run;
    // Answered by the read loop itself, which then stops reading.
    bool ends_session = false;
};
using MethodTable = std::map<std::string, Method>;

// The table's row for exactly `name`; nullptr when there is none.
const Method* find_method(const std::string& name);

// Runs a method of the table on the calling thread; a name that is not in
// the table fails with kind Internal.
Result<json> dispatch(const AgentPtr& agent, const std::string& method, const json& params,
                      const std::string& op_id);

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
void add_claude_methods(MethodTable& table);

}  // namespace lumvane_agent::handlers
