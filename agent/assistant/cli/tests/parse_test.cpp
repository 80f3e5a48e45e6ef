/*
 * Checks how one JSON record from the assistant's output stream becomes a list of typed events.
 * Each case gives a record to parse and compares the full list, so missing, extra and misplaced
 * events all fail. The record's type picks the branch, then its subtype or the blocks inside its
 * message decide which events come out; an unknown or incomplete record usually gives an empty
 * list. The results also pass through the diff, image, usage and suggestion helpers, so a change
 * in those can show up here. A separate test covers the one value that can't be written in a
 * table, a generated id.
 */
#include <gtest/gtest.h>

#include <regex>

#include "assistant/cli/event.h"

using lumvane::assistant::cli::Json;
using namespace lumvane::assistant::cli::event;
using lumvane::assistant::cli::helpers::UsageWindow;
namespace diff = lumvane::assistant::cli::diff;

namespace lumvane::assistant::cli::event {
// Names the variant in failure messages.
void PrintTo(const StreamEvent& e, std::ostream* os) {
    *os << name(e);
}
}  // namespace lumvane::assistant::cli::event

// A parent_tool_use_id holding a text marks a record as a subagent's. From those only tool calls
// and their results come out, as SubagentStep and SubagentStepResult; text, usage and partial
// messages are dropped, so they don't mix with the main conversation. A null parent counts as
// none, which is why the replayed message with null still gives UserMessageReceived. A user
// message with plain text gives an event only when isReplay is set; without it, "texto suelto"
// gives nothing.
TEST(Parse, RecordKinds) {
    struct Case {
        // Many records leave out a field or give it the wrong type, to fix what is required and
        // what has a default. A permission request needs its request_id, but a missing input
        // becomes "{}". A duration_ms of "5" gives no TurnDuration, and a run_in_background of
        // "true" gives no ShellStarted. One non-text entry in slash_commands drops the whole
        // AvailableCommands event, while an empty list still sends an empty one. A missing
        // subagent_type becomes "general-purpose" in SubagentStarted, but an empty one stays
        // empty.
        const char* record;
        // Order matters here. Data and images come before the ToolResult they belong to, a ToolUse
        // comes before the SubagentStarted, ShellStarted or SchedulingToolUse derived from it, and
        // ContextUsage follows the message's text. Finished is the last event of a result record.
        // Its two lists of denied calls run in parallel: a denial without a tool name is left out
        // of both, and one without an id keeps an empty id, so {"Bash", "Task"} lines up with {"",
        // "t2"}.
        std::vector<StreamEvent> events;
    };
    // A thinking delta gives an estimate: 3 characters make 1, 9 make 2, an empty text gives no
    // event, and estimated_tokens wins when present, even at 0. Tool input counts characters, not
    // bytes, so "ñ" is 1. ContextUsage adds 10 + 5 + 2 = 17. A limit window needs both a numeric
    // utilization and resetsAt; one incomplete window becomes nullopt, and with none complete
    // there is no PlanLimits. Texts of a replayed message are joined directly, while those of a
    // tool result or a synthetic message get a line feed between them.
    const Case cases[] = {
        // Dispatch.
        {R"({"subtype":"init"})", {}},
        {R"({"type":"desconocido"})", {}},
        {R"({"type":"system"})", {}},
        // Subagents.
        {R"({"type":"assistant","parent_tool_use_id":"P","message":{"model":"m",
             "usage":{"output_tokens":3},"content":[{"type":"text","text":"hola"},
             {"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/a/b/notas.md"}}]}})",
         {SubagentStep{"P", "t1", "Read", "notas.md"}}},
        {R"({"type":"user","parent_tool_use_id":"P","message":{"content":[
             {"type":"tool_result","tool_use_id":"t1","is_error":true},{"type":"text","text":"x"}]}})",
         {SubagentStepResult{"P", "t1", true}}},
        {R"({"type":"stream_event","parent_tool_use_id":"P","event":{"type":"content_block_delta",
             "delta":{"type":"text_delta","text":"x"}}})",
         {}},
        {R"({"type":"user","parent_tool_use_id":null,"isReplay":true,"message":{"content":"x"}})",
         {UserMessageReceived{"x", std::nullopt}}},
        // Partial messages.
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"text_delta","text":""}}})",
         {TextDelta{""}}},
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"thinking_delta","thinking":"abc"}}})",
         {ThinkingDelta{1}}},
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"thinking_delta","thinking":"abcdefghi"}}})",
         {ThinkingDelta{2}}},
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"thinking_delta","thinking":"abc","estimated_tokens":0}}})",
         {ThinkingDelta{0}}},
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"thinking_delta","thinking":""}}})",
         {}},
        {R"({"type":"stream_event","event":{"type":"content_block_delta",
             "delta":{"type":"input_json_delta","partial_json":"ñ"}}})",
         {ToolInputDelta{1}}},
        {R"({"type":"stream_event","event":{"type":"message_delta","usage":{"output_tokens":7}}})",
         {MessageUsage{7}}},
        {R"({"type":"stream_event","event":{"type":"message_start"}})", {}},
        // Turn results.
        {R"({"type":"result","modelUsage":{"b":{"contextWindow":2},"a":{"contextWindow":1.0},
             "c":{"inputTokens":4}},"duration_ms":1500,"is_error":false,"result":"listo"})",
         {ContextWindow{"a", 1}, ContextWindow{"b", 2}, TurnDuration{1500},
          Finished{false, "listo", {}}}},
        {R"({"type":"result","modelUsage":{"a":{"contextWindow":1},"a b":{"contextWindow":1},
             "a!x":{"contextWindow":1},"a#":{"contextWindow":1}},"duration_ms":"5"})",
         {ContextWindow{"a b", 1}, ContextWindow{"a!x", 1}, ContextWindow{"a", 1},
          ContextWindow{"a#", 1}, Finished{}}},
        {R"({"type":"result","subtype":"error_during_execution","is_error":true,
             "permission_denials":[{"tool_name":"Bash"},{"tool_use_id":"x"},
                                   {"tool_name":"Task","tool_use_id":"t2"}]})",
         {Finished{true, "", {"Bash", "Task"}, {"", "t2"}}}},
        // Permission requests and control answers.
        {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool",
             "tool_name":"Write"}})",
         {PermissionRequest{"r1", "Write", "", "{}"}}},
        {R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool",
             "tool_name":"Write","input":{"file_path":"/tmp/a.txt","content":"x"}}})",
         {PermissionRequest{"r2", "Write", "a.txt",
                            R"({"content":"x","file_path":"\/tmp\/a.txt"})"}}},
        {R"({"type":"control_request","request_id":"r4","request":{"subtype":"can_use_tool",
             "tool_name":"Bash","input":{"command":"touch x"},"tool_use_id":"toolu_1"}})",
         {PermissionRequest{"r4", "Bash", "touch x", R"({"command":"touch x"})", "toolu_1"}}},
        {R"({"type":"control_request","request":{"subtype":"can_use_tool","tool_name":"Write"}})",
         {}},
        {R"({"type":"control_request","request_id":"r3","request":{"subtype":"interrupt"}})", {}},
        {R"({"type":"control_cancel_request","request_id":"r1"})", {PermissionCancelled{"r1"}}},
        {R"({"type":"control_response","response":{"subtype":"success","request_id":"otro",
             "response":{"session_url":""}}})",
         {RemoteControlUrl{""}}},
        {R"({"type":"control_response","response":{"subtype":"success","response":{}}})", {}},
        {R"({"type":"control_response","response":{"subtype":"error","request_id":"otro",
             "error":"no"}})",
         {}},
        {R"({"type":"control_response","response":{"subtype":"error",
             "request_id":"lumvane-remote-control","error":"sin cuenta"}})",
         {RemoteControlFailed{"sin cuenta"}}},
        // Usage limits.
        {R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{
             "five_hour":{"utilization":0.5},"seven_day":{"utilization":20,"resetsAt":1700.5}}}})",
         {PlanLimits{{std::nullopt, UsageWindow{20, 1700.5}}}}},
        {R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{
             "five_hour":{"resetsAt":1},"seven_day":{"utilization":"1","resetsAt":1}}}})",
         {}},
        // System records.
        {R"({"type":"system","subtype":"status","status":null})", {Status{std::nullopt}}},
        {R"({"type":"system","subtype":"status","status":"compacting"})", {Status{"compacting"}}},
        {R"({"type":"system","subtype":"init","session_id":"s","model":"m",
             "slash_commands":["a",1]})",
         {Initialized{"s", "m", ""}}},
        {R"({"type":"system","subtype":"init","permissionMode":"default","slash_commands":[]})",
         {Initialized{"", "", "default"}, AvailableCommands{}}},
        {R"({"type":"system","subtype":"task_started","task_id":"k","tool_use_id":"t",
             "is_backgrounded":true})",
         {TaskStarted{"k", "t"}, SubagentBackgrounded{"t"}}},
        {R"({"type":"system","subtype":"task_started","tool_use_id":"t"})", {}},
        {R"({"type":"system","subtype":"task_progress","tool_use_id":"t",
             "usage":{"total_tokens":10,"duration_ms":3}})",
         {SubagentProgress{"t", 10, 0, 3, std::nullopt}}},
        {R"({"type":"system","subtype":"task_notification","tool_use_id":"t","status":"failed",
             "summary":""})",
         {SubagentFinished{"t", false, std::nullopt}}},
        {R"({"type":"system","subtype":"task_notification","tool_use_id":"t",
             "status":"completed","summary":"hecho"})",
         {SubagentFinished{"t", true, "hecho"}}},
        {R"({"type":"system","subtype":"compact_boundary","uuid":"U",
             "compact_metadata":{"pre_tokens":900}})",
         {Compacted{"U", 900, std::nullopt}}},
        {R"({"type":"system","subtype":"permission_denied","tool_name":"Bash"})",
         {PermissionDenied{"", "Bash", ""}}},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[
             {"task_id":"1","task_type":"shell","description":"d","subagent_type":""},
             {"task_id":"2","subagent_type":"Explore"}]})",
         {BackgroundTasks{{{"1", "shell", "d", std::nullopt}, {"2", "", "", "Explore"}}}}},
        {R"({"type":"system","subtype":"background_tasks_changed"})", {BackgroundTasks{}}},
        {R"({"type":"system","subtype":"bridge_state","state":"connected"})",
         {BridgeState{"connected"}}},
        // User records.
        {R"({"type":"user","isReplay":true,"uuid":"u1","message":{"content":[
             {"type":"text","text":"uno "},{"type":"image"},{"type":"text","text":"dos"}]}})",
         {UserMessageReceived{"uno dos", "u1"}}},
        {R"({"type":"user","tool_use_result":{"scheduledFor":5},"message":{"content":[
             {"type":"tool_result","tool_use_id":"a","content":"x"},
             {"type":"tool_result","tool_use_id":"b","content":"y","is_error":true}]}})",
         {ToolResult{"a", false, "x"}, ToolResult{"b", true, "y"}}},
        {R"({"type":"user","tool_use_result":{"id":"job1"},"message":{"content":[
             {"type":"text","text":"t"},{"type":"tool_result","tool_use_id":"a","content":"ok"}]}})",
         {ToolResultData{"a", {{"id", "job1"}}}, ToolResult{"a", false, "ok"}}},
        {R"({"type":"user","tool_use_result":{"stdout":"x"},"message":{"content":[
             {"type":"tool_result","tool_use_id":"a","content":[{"type":"text","text":"uno"},
             {"type":"image","source":{"type":"base64","data":"MQ=="}},
             {"type":"text","text":"dos"}]}]}})",
         {ToolImages{"a", {"1"}}, ToolResult{"a", false, "uno\ndos"}}},
        {R"({"type":"user","message":{"content":"texto suelto"}})", {}},
        // Assistant records.
        {R"({"type":"assistant","message":{"model":"<synthetic>","usage":{"output_tokens":1},
             "content":[{"type":"text","text":"uno"},{"type":"tool_use","name":"Bash"},
             {"type":"text","text":"dos"}]}})",
         {CommandOutput{"uno\ndos"}}},
        {R"({"type":"assistant","message":{"model":"<synthetic>","content":[]}})", {}},
        {R"({"type":"assistant","message":{"model":"claude-x","content":[
             {"type":"thinking","thinking":"..."},{"type":"text","text":"Hecho."}],
             "usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":2}}})",
         {AssistantText{"Hecho."}, ContextUsage{17, "claude-x"}}},
        {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Task",
             "input":{"description":"busca","prompt":"p"}},{"type":"tool_use","id":"u",
             "name":"Agent","input":{"subagent_type":""}}]}})",
         {ToolUse{"t", "Task", "busca", std::nullopt},
          SubagentStarted{"t", "general-purpose", "busca", "p"}, ToolUse{"u", "Agent", "", {}},
          SubagentStarted{"u", "", "", ""}}},
        {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Bash",
             "input":{"command":"sleep 9","run_in_background":"true"}},{"type":"tool_use",
             "id":"u","name":"Bash","input":{"command":"sleep 9","run_in_background":true}}]}})",
         {ToolUse{"t", "Bash", "sleep 9", std::nullopt}, ToolUse{"u", "Bash", "sleep 9", {}},
          ShellStarted{"u", "sleep 9"}}},
        {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t",
             "name":"Edit","input":{"file_path":"src/a.c","old_string":"x","new_string":"y"}},
             {"type":"tool_use","id":"c","name":"CronCreate","input":{"cron":"* * * * *",
             "prompt":"mira"}}]}})",
         {ToolUse{
              "t", "Edit", "a.c",
              diff::FileEdit{
                  "src/a.c", 1, 1, {{diff::LineKind::Removed, "x"}, {diff::LineKind::Added, "y"}}}},
          ToolUse{"c", "CronCreate", "mira", std::nullopt},
          SchedulingToolUse{"c", "CronCreate", {{"cron", "* * * * *"}, {"prompt", "mira"}}}}},
        // Suggestions and scheduled fires.
        {R"({"type":"prompt_suggestion","suggestion":"  ejecuta los tests\n"})",
         {PromptSuggestion{"ejecuta los tests"}}},
        {R"({"type":"prompt_suggestion","suggestion":"/compact"})", {}},
        {R"({"type":"command_lifecycle","wakeup_source":"loop_wakeup","state":"started",
             "scheduled_for":99})",
         {ScheduledFire{true, 99}}},
        {R"({"type":"command_lifecycle","wakeup_source":"schedule_wakeup","state":"started"})",
         {ScheduledFire{false, std::nullopt}}},
        {R"({"type":"command_lifecycle","wakeup_source":"loop_wakeup","state":"completed"})", {}},
    };
    // The ContextWindow events have their own order: "a b", "a!x", "a", "a#". Plain string order
    // would put "a" first. The expected order fits comparing each name with its closing quote,
    // since the quote sorts after the space and the exclamation mark but before the number sign.
    // Sorting the bare names would break that case. Remote control answers are uneven too: a
    // success with a session_url counts under any request_id, but an error only under
    // "lumvane-remote-control", so failures of other requests stay silent.
    for (const auto& c : cases) {
        // The cases have no names, so the raw record identifies the one that failed. An expected
        // empty list is a real check: it shows the record is skipped without an exception.
        EXPECT_EQ(parse(Json::parse(c.record)), c.events) << c.record;
    }
}

// A compaction record normally brings its own uuid, which is kept as it is ("U" in the table
// above). Without one, parse makes a random id, so the test can only check its form and that it
// differs between calls.
TEST(Parse, CompactionWithoutIdGetsAFreshUpperCaseUuid) {
    const Json record = Json::parse(R"({"type":"system","subtype":"compact_boundary"})");
    // The same record is parsed twice on purpose: an id derived from the record's content would
    // come out equal and fail the last check.
    auto a = parse(record), b = parse(record);
    // The sizes are asserted, not just expected, because indexing an empty vector below would be
    // undefined behaviour.
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // The reference points into a, which has to stay alive and unchanged until the last check.
    // std::get throws if the event is of another kind, which also fails the test.
    const auto& id = std::get<Compacted>(a[0]).id;
    // The whole id has to match, not just a part. The 4 that opens the third group and the 8, 9, A
    // or B that opens the fourth are the version and variant marks of a random UUID; lower-case
    // digits are refused.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << id;
    EXPECT_NE(id, std::get<Compacted>(b[0]).id);
}
