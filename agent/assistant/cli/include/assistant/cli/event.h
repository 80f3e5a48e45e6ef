#pragma once
// Stream events: everything a running claude program tells its chat, one
// record of its stream-json output at a time. Every event owns its data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/cli/diff.h"
#include "assistant/cli/helpers.h"
#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::event {

// One background task as the program lists it.
struct LiveTask {
    std::string task_id;
    std::string task_type;
    std::string description;
    std::optional<std::string> agent_type;  // absent when none or empty

    bool operator==(const LiveTask&) const = default;
};

struct Initialized {
    std::string session_id;
    std::string model;
    std::string permission_mode;
    bool operator==(const Initialized&) const = default;
};
struct TextDelta {
    std::string text;
    bool operator==(const TextDelta&) const = default;
};
struct ToolInputDelta {
    size_t chars = 0;
    bool operator==(const ToolInputDelta&) const = default;
};
struct ThinkingDelta {
    int64_t estimated_tokens = 0;
    bool operator==(const ThinkingDelta&) const = default;
};
struct MessageUsage {
    int64_t output_tokens = 0;
    bool operator==(const MessageUsage&) const = default;
};
struct AssistantText {
    std::string text;
    bool operator==(const AssistantText&) const = default;
};
struct CommandOutput {
    std::string text;
    bool operator==(const CommandOutput&) const = default;
};
struct ToolUse {
    std::string id;
    std::string name;
    std::string summary;
    std::optional<diff::FileEdit> edit;
    bool operator==(const ToolUse&) const = default;
};
struct ToolResult {
    std::string tool_use_id;
    bool is_error = false;
    std::string text;
    bool operator==(const ToolResult&) const = default;
};
struct ToolImages {
    std::string tool_use_id;
    std::vector<std::string> images;  // the bytes of each image file
    bool operator==(const ToolImages&) const = default;
};
struct SubagentStarted {
    std::string id;
    std::string kind;
    std::string description;
    std::string prompt;
    bool operator==(const SubagentStarted&) const = default;
};
struct ShellStarted {
    std::string id;
    std::string command;
    bool operator==(const ShellStarted&) const = default;
};
struct SubagentProgress {
    std::string tool_use_id;
    int64_t tokens = 0;
    int64_t tool_uses = 0;
    int64_t duration_ms = 0;
    std::optional<std::string> last_tool;
    bool operator==(const SubagentProgress&) const = default;
};
struct SubagentStep {
    std::string parent_tool_use_id;
    std::string id;
    std::string name;
    std::string summary;
    bool operator==(const SubagentStep&) const = default;
};
struct SubagentStepResult {
    std::string parent_tool_use_id;
    std::string tool_use_id;
    bool is_error = false;
    bool operator==(const SubagentStepResult&) const = default;
};
struct SubagentBackgrounded {
    std::string tool_use_id;
    bool operator==(const SubagentBackgrounded&) const = default;
};
struct SubagentFinished {
    std::string tool_use_id;
    bool succeeded = false;
    std::optional<std::string> summary;
    bool operator==(const SubagentFinished&) const = default;
};
struct BackgroundTasks {
    std::vector<LiveTask> tasks;
    bool operator==(const BackgroundTasks&) const = default;
};
struct TaskStarted {
    std::string task_id;
    std::string tool_use_id;
    bool operator==(const TaskStarted&) const = default;
};
struct SchedulingToolUse {
    std::string id;
    std::string name;
    Json input;
    bool operator==(const SchedulingToolUse&) const = default;
};
struct ToolResultData {
    std::string tool_use_id;
    Json data;
    bool operator==(const ToolResultData&) const = default;
};
struct ScheduledFire {
    bool loop_wakeup = false;
    std::optional<int64_t> scheduled_for;
    bool operator==(const ScheduledFire&) const = default;
};
// Made by the runner, never by the parser: the turn ended but the program
// stays alive for pending work.
struct WaitingForBackgroundTasks {
    bool operator==(const WaitingForBackgroundTasks&) const = default;
};
struct PermissionDenied {
    std::string tool_use_id;
    std::string tool_name;
    std::string message;
    bool operator==(const PermissionDenied&) const = default;
};
struct Finished {
    bool is_error = false;
    std::string result_text;
    std::vector<std::string> denied_tools;  // one entry per denial
    // The tool-use id of each entry of `denied_tools`, empty when not given.
    std::vector<std::string> denied_tool_ids = {};
    bool operator==(const Finished&) const = default;
};
struct TurnDuration {
    int64_t ms = 0;
    bool operator==(const TurnDuration&) const = default;
};
struct PermissionRequest {
    std::string request_id;
    std::string tool_name;
    std::string summary;
    std::string input_json;
    // The tool use the prompt is about, when the program names it.
    std::optional<std::string> tool_use_id = std::nullopt;
    bool operator==(const PermissionRequest&) const = default;
};
struct PermissionCancelled {
    std::string request_id;
    bool operator==(const PermissionCancelled&) const = default;
};
struct AvailableCommands {
    std::vector<std::string> commands;
    bool operator==(const AvailableCommands&) const = default;
};
struct ContextUsage {
    int64_t tokens = 0;
    std::optional<std::string> model;
    bool operator==(const ContextUsage&) const = default;
};
struct ContextWindow {
    std::string model;
    int64_t tokens = 0;
    bool operator==(const ContextWindow&) const = default;
};
struct Compacted {
    std::string id;
    std::optional<int64_t> pre_tokens;
    std::optional<int64_t> post_tokens;
    bool operator==(const Compacted&) const = default;
};
struct Status {
    std::optional<std::string> text;
    bool operator==(const Status&) const = default;
};
struct PlanLimits {
    helpers::PlanLimits limits;
    bool operator==(const PlanLimits&) const = default;
};
struct PromptSuggestion {
    std::string text;  // already cleaned
    bool operator==(const PromptSuggestion&) const = default;
};
struct UserMessageReceived {
    std::string text;
    std::optional<std::string> uuid;
    bool operator==(const UserMessageReceived&) const = default;
};
struct RemoteControlUrl {
    std::string url;
    bool operator==(const RemoteControlUrl&) const = default;
};
struct BridgeState {
    std::string state;
    bool operator==(const BridgeState&) const = default;
};
struct RemoteControlFailed {
    std::string message;
    bool operator==(const RemoteControlFailed&) const = default;
};

// The declaration order is part of the type (index() numbers the variants).
using StreamEvent =
    std::variant<Initialized, TextDelta, ToolInputDelta, ThinkingDelta, MessageUsage, AssistantText,
                 CommandOutput, ToolUse, ToolResult, ToolImages, SubagentStarted, ShellStarted,
                 SubagentProgress, SubagentStep, SubagentStepResult, SubagentBackgrounded,
                 SubagentFinished, BackgroundTasks, TaskStarted, SchedulingToolUse, ToolResultData,
                 ScheduledFire, WaitingForBackgroundTasks, PermissionDenied, Finished, TurnDuration,
                 PermissionRequest, PermissionCancelled, AvailableCommands, ContextUsage,
                 ContextWindow, Compacted, Status, PlanLimits, PromptSuggestion,
                 UserMessageReceived, RemoteControlUrl, BridgeState, RemoteControlFailed>;

// The variant's name, for logs and test messages.
std::string_view name(const StreamEvent& event);

// The events one stream-json record stands for, in order; none for a record
// it does not know. Never fails.
std::vector<StreamEvent> parse(const Json& record);

// One line naming what a tool call works on: the first question of a form,
// the title, the file name, or the command, pattern, address, query,
// description or prompt; "" otherwise.
std::string tool_summary(const Json& input);

// The text of a tool result's "content" (null when absent): a string as it
// is, the "text" members of a list joined by line feeds, "" otherwise.
std::string result_text(const Json* content);

}  // namespace lumvane::assistant::cli::event
