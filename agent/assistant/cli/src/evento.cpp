/*
 * Maps each stream event to a fixed name and reduces tool input and result JSON to short text.
 * Names are looked up by variant index, which ties the table's order to the order of the
 * alternatives. The text functions try the possible shapes in a fixed priority and return an empty
 * string if none fits.
 */
#include "assistant/cli/evento.h"

#include <array>
#include <type_traits>

namespace cc_cli::evento {

static_assert(std::variant_size_v<StreamEvent> == 39);
// Pins one alternative in the middle: an insertion before it balanced by a removal after it would
// keep the count at 39 but shift this index.
static_assert(std::is_same_v<std::variant_alternative_t<30, StreamEvent>, ContextWindow>);

namespace {

constexpr std::array<std::string_view, std::variant_size_v<StreamEvent>> kNombres = {
    "Initialized",
    "TextDelta",
    "ToolInputDelta",
    "ThinkingDelta",
    "MessageUsage",
    "AssistantText",
    "CommandOutput",
    "ToolUse",
    "ToolResult",
    "ToolImages",
    "SubagentStarted",
    "ShellStarted",
    "SubagentProgress",
    "SubagentStep",
    "SubagentStepResult",
    "SubagentBackgrounded",
    "SubagentFinished",
    "BackgroundTasks",
    "TaskStarted",
    "SchedulingToolUse",
    "ToolResultData",
    "ScheduledFire",
    "WaitingForBackgroundTasks",
    "PermissionDenied",
    "Finished",
    "TurnDuration",
    "PermissionRequest",
    "PermissionCancelled",
    "AvailableCommands",
    "ContextUsage",
    "ContextWindow",
    "Compacted",
    "Status",
    "PlanLimits",
    "PromptSuggestion",
    "UserMessageReceived",
    "RemoteControlUrl",
    "BridgeState",
    "RemoteControlFailed",
};
static_assert(kNombres.back() == "RemoteControlFailed");

// Last component of a path: trailing "/" dropped first; only "/" gives "/".
std::string_view ultimo_componente(std::string_view path) {
    if (path.empty()) return path;
    size_t fin = path.find_last_not_of('/');
    // The path consists of slashes alone, so there is no component to cut out.
    if (fin == std::string_view::npos) return "/";
    path = path.substr(0, fin + 1);
    size_t barra = path.rfind('/');
    return barra == std::string_view::npos ? path : path.substr(barra + 1);
}

}  // namespace

std::string_view nombre(const StreamEvent& event) {
    // The view refers to static storage and stays valid after the event is gone.
    return kNombres[event.index()];
}

std::string tool_summary(const Json& input) {
    auto preguntas = ayudas::ask_questions::parse_object(input);
    if (!preguntas.empty()) return std::move(preguntas.front().question);
    // An empty title is passed over, unlike an empty path or command, which ends the search with
    // an empty summary.
    if (auto title = json::texto(input, "title"); title && !title->empty()) {
        return std::string(*title);
    }
    auto path = json::texto(input, "file_path");
    // The notebook key is read only when the first key is absent or not a string.
    if (!path) path = json::texto(input, "notebook_path");
    if (path) return std::string(ultimo_componente(*path));
    for (const char* clave : {"command", "pattern", "url", "query", "description", "prompt"}) {
        if (auto t = json::texto(input, clave)) return std::string(*t);
    }
    return {};
}

std::string result_text(const Json* content) {
    if (!content) return {};
    if (content->is_string()) return content->get<std::string>();
    if (!content->is_array()) return {};
    std::string out;
    bool primero = true;
    for (const Json& e : content->get_ref<const Json::array_t&>()) {
        auto t = json::texto(e, "text");
        // Entries without text are skipped before the separator is written, so an image between
        // two texts leaves one line break and not two.
        if (!t) continue;
        if (!primero) out += '\n';
        out += *t;
        primero = false;
    }
    return out;
}

}  // namespace cc_cli::evento
