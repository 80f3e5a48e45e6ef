/*
 * Gives stream events their printable names and condenses tool inputs and tool results into plain
 * text. The name table is indexed by the variant's alternative number, so table and variant must
 * change together. The summary and result functions read loosely shaped JSON and fall back to an
 * empty string when nothing usable is found.
 */
#include "assistant/cli/event.h"

#include <array>
#include <type_traits>

namespace lumvane::assistant::cli::event {

static_assert(std::variant_size_v<StreamEvent> == 39);
static_assert(std::is_same_v<std::variant_alternative_t<30, StreamEvent>, ContextWindow>);

namespace {

constexpr std::array<std::string_view, std::variant_size_v<StreamEvent>> kNames = {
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
// Too few initializers would leave empty views at the end of the array, which this check catches.
// It does not see two names swapped in the middle, so the order has to follow the variant by hand.
static_assert(kNames.back() == "RemoteControlFailed");

// Last component of a path: trailing "/" dropped first; only "/" gives "/".
std::string_view last_component(std::string_view path) {
    if (path.empty()) return path;
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return "/";
    // "/a/b//" becomes "/a/b" here, and the part after the last slash is then "b".
    path = path.substr(0, end + 1);
    size_t bar = path.rfind('/');
    return bar == std::string_view::npos ? path : path.substr(bar + 1);
}

}  // namespace

std::string_view name(const StreamEvent& event) {
    return kNames[event.index()];
}

std::string tool_summary(const Json& input) {
    auto questions = helpers::ask_questions::parse_object(input);
    // A question outranks every other key. Moving out of it is fine because the vector is local.
    if (!questions.empty()) return std::move(questions.front().question);
    if (auto title = json::text(input, "title"); title && !title->empty()) {
        return std::string(*title);
    }
    auto path = json::text(input, "file_path");
    if (!path) path = json::text(input, "notebook_path");
    if (path) return std::string(last_component(*path));
    for (const char* key : {"command", "pattern", "url", "query", "description", "prompt"}) {
        // The first key holding a string wins, even an empty one, so the order of the list is the
        // priority.
        if (auto t = json::text(input, key)) return std::string(*t);
    }
    return {};
}

std::string result_text(const Json* content) {
    if (!content) return {};
    if (content->is_string()) return content->get<std::string>();
    if (!content->is_array()) return {};
    std::string out;
    bool first = true;
    for (const Json& e : content->get_ref<const Json::array_t&>()) {
        auto t = json::text(e, "text");
        if (!t) continue;
        // The flag, and not out.empty(), decides on the separator: texts "" and "a" give a line
        // break followed by "a".
        if (!first) out += '\n';
        out += *t;
        first = false;
    }
    return out;
}

}  // namespace lumvane::assistant::cli::event
