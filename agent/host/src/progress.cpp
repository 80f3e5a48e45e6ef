/*
 * Turns the progress lines of a running operation into "operation.progress" notifications and
 * sends them through the agent. The callback built here passes each line on to be parsed, and
 * lines that are not progress are dropped.
 */
#include <cstdio>
#include <new>

#include "agent.h"
#include "core/git/progress_line.h"

namespace lumvane::host {

std::optional<json> progress_notification(const std::string& line, const std::string& op_id) {
    const auto state = lumvane::core::read_progress(line);
    if (!state) return std::nullopt;
    return json{{"jsonrpc", "2.0"},
                {"method", "operation.progress"},
                {"params",
                 {{"message", line},
                  {"operationId", op_id},
                  {"percent", state->percent ? json(*state->percent) : json(nullptr)},
                  {"stage", std::string(state->stage)}}}};
}

lumvane::core::ProgressFn report_progress(const AgentPtr& agent, const std::string& op_id) {
    // Copies of both are captured because the callback outlives this call.
    return [agent, op_id](const std::string& line) {
        try {
            if (auto n = progress_notification(line, op_id)) agent->send(*n);
        } catch (const std::bad_alloc&) {
            // A progress line is worth less than the run it tells of.
            std::fputs("lumvane-agent: sin memoria para un aviso de progreso; se omite\n", stderr);
        }
    };
}

}  // namespace lumvane::host
