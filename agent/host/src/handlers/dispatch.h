#pragma once
// The method table: a fixed map from exact method name to handler. Each area
// file adds its rows through its own `add_*_methods`.

#include <functional>
#include <map>
#include <string>

#include "agent.h"
#include "handlers/reply.h"

namespace lumvane::host::handlers {

using Handler = std::function<Result<Reply>(const AgentPtr& agent, const json& params,
                                            const std::string& op_id)>;

struct Method {
    // How the server runs a row. Plain and cancellable rows get a thread of
    // their own each, in the order their requests were read, and run at a
    // lower processor priority than the read loop and the quick lane.
    enum class Kind {
        Plain,
        // Its cancel token is registered when the request is read, so that a
        // later "operation.cancel" always finds it.
        Cancellable,
        // Cheap and answered at once, on the quick lane: one thread kept for
        // these rows, which takes each as soon as it is read, ahead of the
        // threads of requests read before it that have not started yet.
        Quick,
        // Answered by the read loop itself, which then stops reading.
        EndsSession,
    };
    Method() = default;
    template <class F>
    Method(F handler, Kind kind = Kind::Plain) : run(std::move(handler)), kind(kind) {}

    Handler run;
    Kind kind = Kind::Plain;
};
using MethodTable = std::map<std::string, Method>;

// The table's row for exactly `name`; nullptr when there is none.
const Method* find_method(const std::string& name);

// Runs a method of the table on the calling thread; a name that is not in
// the table fails with kind Internal.
Result<Reply> dispatch_reply(const AgentPtr& agent, const std::string& method, const json& params,
                             const std::string& op_id);
// The same answer as a document, for callers that inspect it.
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

}  // namespace lumvane::host::handlers
