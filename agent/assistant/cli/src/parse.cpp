// Stream-json records of the claude program turned into stream events.

#include <algorithm>
#include <cstdio>

#include "assistant/cli/event.h"
#include "assistant/cli/scheduled.h"
#include "base/text.h"
#include "base/uuid.h"

namespace lumvane::assistant::cli::event {

namespace {

using Events = std::vector<StreamEvent>;

// One shared object that lives as long as the program, so callers can hold a reference to it when
// a member is missing.
const Json& empty_() {
    static const Json object = Json::object();
    return object;
}

// Text member K, or "".
std::string s(const Json& v, std::string_view key) {
    return std::string(json::text(v, key).value_or(std::string_view()));
}

std::optional<std::string> optional_(const Json& v, std::string_view key) {
    // Keeps an empty string as a value; not_empty below turns it into nothing.
    auto t = json::text(v, key);
    return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<std::string> not_empty(const Json& v, std::string_view key) {
    auto t = json::text(v, key);
    return t && !t->empty() ? std::optional<std::string>(*t) : std::nullopt;
}

// The "content" list of the record's "message".
std::span<const Json> blocks(const Json& record) {
    const Json* message = json::object(record, "message");
    // A content given as a plain string is no list, so it yields no blocks here.
    return message ? json::list(*message, "content") : std::span<const Json>();
}

// A block's "input" object, or an empty object.
const Json& block_input(const Json& block) {
    const Json* input = json::object(block, "input");
    // The reference points either into the block or to the shared empty object, so it stays valid
    // as long as the block does.
    return input ? *input : empty_();
}

// Reduces a subagent's record to its tool calls and their outcomes, each tagged with the parent's
// tool use id. Its texts are left out, and a stream_event record matches neither branch, so it
// produces nothing.
void subagent_steps(const Json& record, std::string_view kind, std::string_view parent,
                    Events& out) {
    for (const Json& b : blocks(record)) {
        auto block_kind = json::text(b, "type");
        if (kind == "assistant" && block_kind == "tool_use") {
            out.push_back(SubagentStep{std::string(parent), s(b, "id"), s(b, "name"),
                                       tool_summary(block_input(b))});
        } else if (kind == "user" && block_kind == "tool_result") {
            out.push_back(SubagentStepResult{std::string(parent), s(b, "tool_use_id"),
                                             json::is_true(b, "is_error")});
        }
    }
}

void permission_request(const Json& record, Events& out) {
    auto request_id = json::text(record, "request_id");
    const Json* request = json::object(record, "request");
    // A request without an id is dropped along with other subtypes, since the event carries the id
    // that identifies it.
    if (!request_id || !request || json::text(*request, "subtype") != "can_use_tool") return;
    const Json* input = json::object(*request, "input");
    const Json& in = input ? *input : empty_();
    std::optional<std::string> tool_use_id;
    if (auto id = json::text(*request, "tool_use_id")) tool_use_id = std::string(*id);
    // Carries the input twice: as a short summary and as the complete escaped JSON. A missing
    // input becomes "{}" in the latter.
    out.push_back(PermissionRequest{std::string(*request_id), s(*request, "tool_name"),
                                    tool_summary(in), json::as_escaped_text(in),
                                    std::move(tool_use_id)});
}

void control_response(const Json& record, Events& out) {
    const Json* r = json::object(record, "response");
    if (!r) return;
    // A response without a subtype also takes this branch, and gives an event only if a
    // session_url is present.
    if (json::text(*r, "subtype") != "error") {
        const Json* inner = json::object(*r, "response");
        if (auto url = inner ? json::text(*inner, "session_url") : std::nullopt) {
            out.push_back(RemoteControlUrl{std::string(*url)});
        }
    } else if (json::text(*r, "request_id") == "lumvane-remote-control") {
        // Errors are reported for this one request id alone; a failed response to another request
        // yields no event.
        out.push_back(RemoteControlFailed{s(*r, "error")});
    }
}

std::optional<helpers::UsageWindow> window(const Json& w, std::string_view key) {
    const Json* o = json::object(w, key);
    if (!o) return std::nullopt;
    const Json* u = json::member(*o, "utilization");
    const Json* r = json::member(*o, "resetsAt");
    // Both numbers are required, so a window with a utilization but no reset time counts as
    // absent.
    if (!u || !r || !u->is_number() || !r->is_number()) return std::nullopt;
    return helpers::UsageWindow{u->get<double>(), r->get<double>()};
}

void rate_limit(const Json& record, Events& out) {
    const Json* info = json::object(record, "rate_limit_info");
    const Json* w = info ? json::object(*info, "unifiedWindows") : nullptr;
    if (!w) return;
    helpers::PlanLimits limits{window(*w, "five_hour"), window(*w, "seven_day")};
    // One known window is enough, and the other stays empty. With neither there is no event, so
    // earlier limits are not replaced by blanks.
    if (limits.five_hour || limits.seven_day) out.push_back(PlanLimits{limits});
}

// Handles the partial output of a message in progress: output token counts from message_delta, and
// text, tool input or thinking from content_block_delta. Other kinds of event give nothing.
void stream_event(const Json& record, Events& out) {
    const Json* e = json::object(record, "event");
    if (!e) return;
    auto kind = json::text(*e, "type");
    if (kind == "message_delta") {
        const Json* usage = json::object(*e, "usage");
        if (auto n = usage ? json::integer(*usage, "output_tokens") : std::nullopt) {
            out.push_back(MessageUsage{*n});
        }
        return;
    }
    if (kind != "content_block_delta") return;
    const Json* d = json::object(*e, "delta");
    if (!d) return;
    auto delta_kind = json::text(*d, "type");
    if (delta_kind == "text_delta") {
        if (auto t = json::text(*d, "text")) out.push_back(TextDelta{std::string(*t)});
    } else if (delta_kind == "input_json_delta") {
        if (auto t = json::text(*d, "partial_json")) {
            // Passes on the number of Unicode scalars and not the fragment, which is incomplete
            // JSON on its own.
            out.push_back(ToolInputDelta{lumvane::base::count_scalars(*t)});
        }
    } else if (delta_kind == "thinking_delta") {
        // A token estimate in the record takes precedence over one derived from the text.
        if (auto n = json::integer(*d, "estimated_tokens")) {
            out.push_back(ThinkingDelta{*n});
        } else if (auto t = json::text(*d, "thinking"); t && !t->empty()) {
            auto n = static_cast<int64_t>(lumvane::base::count_scalars(*t));
            // Counts four characters as one token, with at least one for any text: 10 characters
            // give 2, and 3 give 1 instead of 0.
            out.push_back(ThinkingDelta{std::max<int64_t>(1, n / 4)});
        }
    }
}

// Chooses by subtype. Most branches need certain ids and stay silent without them, while init,
// status, compact_boundary, permission_denied and background_tasks_changed give an event even if
// their fields are missing.
void system_record(const Json& record, Events& out) {
    auto subtype = json::text(record, "subtype");
    if (!subtype) return;
    if (subtype == "init") {
        out.push_back(
            Initialized{s(record, "session_id"), s(record, "model"), s(record, "permissionMode")});
        const Json* cmds = json::member(record, "slash_commands");
        // One entry that is not a string discards the whole list. An empty array passes all_of and
        // yields an event with no commands, which differs from no event at all.
        if (cmds && cmds->is_array() &&
            std::all_of(cmds->begin(), cmds->end(), [](const Json& c) { return c.is_string(); })) {
            AvailableCommands ev;
            for (const Json& c : *cmds) ev.commands.push_back(c.get<std::string>());
            out.push_back(std::move(ev));
        }
    } else if (subtype == "status") {
        // A null or missing status still gives an event, with an empty optional in it.
        out.push_back(Status{optional_(record, "status")});
    } else if (subtype == "task_started") {
        auto task = json::text(record, "task_id");
        auto tool = json::text(record, "tool_use_id");
        // The two events are independent: a start needs both ids, the backgrounded mark only the
        // tool id. When both apply, the start comes first.
        if (task && tool) out.push_back(TaskStarted{std::string(*task), std::string(*tool)});
        if (tool && json::is_true(record, "is_backgrounded")) {
            out.push_back(SubagentBackgrounded{std::string(*tool)});
        }
    } else if (subtype == "bridge_state") {
        if (auto st = json::text(record, "state")) out.push_back(BridgeState{std::string(*st)});
    } else if (subtype == "task_progress") {
        auto tool = json::text(record, "tool_use_id");
        if (!tool) return;
        const Json* usage = json::object(record, "usage");
        const Json& u = usage ? *usage : empty_();
        // Missing counters are reported as 0, so a reader cannot tell them from a real zero.
        out.push_back(SubagentProgress{
            std::string(*tool), json::integer(u, "total_tokens").value_or(0),
            json::integer(u, "tool_uses").value_or(0), json::integer(u, "duration_ms").value_or(0),
            optional_(record, "last_tool_name")});
    } else if (subtype == "compact_boundary") {
        const Json* meta = json::object(record, "compact_metadata");
        const Json& m = meta ? *meta : empty_();
        auto uuid = json::text(record, "uuid");
        // Without a uuid in the record a new one is made, so the event has an identity; parsing
        // that same record twice then gives two different ids.
        out.push_back(Compacted{uuid ? std::string(*uuid) : lumvane::base::new_uuid_v4(),
                                json::integer(m, "pre_tokens"), json::integer(m, "post_tokens")});
    } else if (subtype == "task_notification") {
        auto tool = json::text(record, "tool_use_id");
        if (!tool) return;
        // Any status other than "completed", including a missing one, counts as not successful.
        out.push_back(SubagentFinished{std::string(*tool),
                                       json::text(record, "status") == "completed",
                                       not_empty(record, "summary")});
    } else if (subtype == "permission_denied") {
        out.push_back(PermissionDenied{s(record, "tool_use_id"), s(record, "tool_name"),
                                       s(record, "message")});
    } else if (subtype == "background_tasks_changed") {
        // Carries the full list of tasks in the record and not a difference. It is sent even when
        // empty, which tells the receiver that no task is left.
        BackgroundTasks ev;
        for (const Json& t : json::list(record, "tasks")) {
            ev.tasks.push_back(LiveTask{s(t, "task_id"), s(t, "task_type"), s(t, "description"),
                                        not_empty(t, "subagent_type")});
        }
        out.push_back(std::move(ev));
    }
}

// The sort key of a model name in the events' diagnostic text: the name as an
// escaped, quoted literal, whose closing quotation mark ends the name.
std::string model_key(std::string_view name) {
    // The opening quotation mark is left out because it would be equal in every key. The closing
    // one affects the order: "m" sorts before "m-1", as the mark is 0x22 and the hyphen 0x2D, but
    // after "m x", as a space is 0x20.
    std::string k;
    k.reserve(name.size() + 1);
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The C1 controls are U+0080..U+009F, written C2 80..C2 9F.
        const bool c1 =
            c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c == '"' || c == '\\') {
            k += '\\';
            k += static_cast<char>(c);
        } else if (c == '\t') {
            k += "\\t";
        } else if (c == '\r') {
            k += "\\r";
        } else if (c == '\n') {
            k += "\\n";
        } else if (c == 0) {
            k += "\\0";
        } else if (c < 0x20 || c == 0x7F || c1) {
            unsigned cp = c1 ? static_cast<unsigned char>(name[i + 1]) : c;
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
            k += buf;
            // The second byte of the pair is already written, so it must be skipped as well.
            if (c1) ++i;
        } else {
            k += static_cast<char>(c);
        }
        ++i;
    }
    k += '"';
    return k;
}

// Emits the context windows first, then the duration, and Finished last, so everything known about
// the turn has arrived when its end is seen.
void turn_result(const Json& record, Events& out) {
    if (const Json* usages = json::object(record, "modelUsage")) {
        std::vector<std::pair<std::string, ContextWindow>> windows;
        for (const auto& [model, value] : usages->items()) {
            // Models without an integer contextWindow are left out, and the others still count.
            if (auto n = json::integer(value, "contextWindow")) {
                windows.push_back({model_key(model), ContextWindow{model, *n}});
            }
        }
        // Orders by the escaped key and not by the raw name, so names with control characters or
        // quotation marks are placed by their written form.
        std::stable_sort(windows.begin(), windows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& v : windows) out.push_back(std::move(v.second));
    }
    if (auto ms = json::integer(record, "duration_ms")) out.push_back(TurnDuration{*ms});
    Finished end{json::is_true(record, "is_error"), s(record, "result"), {}};
    for (const Json& d : json::list(record, "permission_denials")) {
        if (auto t = json::text(d, "tool_name")) {
            end.denied_tools.emplace_back(*t);
            // Adds an entry even when the id is missing, as an empty string, so that both lists
            // keep matching indexes.
            end.denied_tool_ids.push_back(s(d, "tool_use_id"));
        }
    }
    out.push_back(std::move(end));
}

void user_record(const Json& record, Events& out) {
    // A replayed message is reported as received and returns at once, so tool results inside it
    // are not emitted again.
    if (json::is_true(record, "isReplay")) {
        UserMessageReceived ev;
        const Json* message = json::object(record, "message");
        const Json* content = message ? json::member(*message, "content") : nullptr;
        if (content && content->is_string()) {
            ev.text = content->get<std::string>();
        } else if (content && content->is_array()) {
            for (const Json& e : *content) {
                // Texts are joined with nothing between them, unlike in result_text, which puts a
                // line break there.
                if (auto t = json::text(e, "text")) ev.text += *t;
            }
        }
        ev.uuid = optional_(record, "uuid");
        out.push_back(std::move(ev));
        return;
    }
    auto bs = blocks(record);
    // tool_use_result belongs to the record and names no block. It can be assigned to a tool use
    // id only when there is exactly one tool_result block, hence the count.
    size_t results = std::count_if(
        bs.begin(), bs.end(), [](const Json& b) { return json::text(b, "type") == "tool_result"; });
    const Json* data = json::member(record, "tool_use_result");
    // A null pointer from here on means no data event, which also covers results that is_result
    // does not recognise.
    if (results != 1 || !data || !scheduled_jobs::is_result(*data)) data = nullptr;
    for (const Json& b : bs) {
        if (json::text(b, "type") != "tool_result") continue;
        std::string id = s(b, "tool_use_id");
        const Json* content = json::member(b, "content");
        if (data) out.push_back(ToolResultData{id, *data});
        auto images = helpers::tool_image::images(content);
        if (!images.empty()) out.push_back(ToolImages{id, std::move(images)});
        // Comes after the data and images with the same id, so a reader has both when the result
        // arrives. The id is moved here, so any new use of it must go above.
        out.push_back(
            ToolResult{std::move(id), json::is_true(b, "is_error"), result_text(content)});
    }
}

// Walks the blocks in order. A tool_use block always gives a ToolUse and may add more specific
// events after it under the same id.
void assistant_blocks(const Json& record, Events& out) {
    for (const Json& b : blocks(record)) {
        auto kind = json::text(b, "type");
        if (kind == "text") {
            if (auto t = json::text(b, "text")) out.push_back(AssistantText{std::string(*t)});
            continue;
        }
        if (kind != "tool_use") continue;
        std::string id = s(b, "id");
        std::string name = s(b, "name");
        const Json& input = block_input(b);
        // The file edit stays empty for tools that file_edit does not handle, or when the input
        // has no file_path.
        out.push_back(ToolUse{id, name, tool_summary(input), diff::file_edit(name, input)});
        if (name == "Task" || name == "Agent") {
            auto kind = json::text(input, "subagent_type");
            // A call that names no subagent type is reported under this default. This event is
            // emitted in addition to the ToolUse above.
            out.push_back(SubagentStarted{id, kind ? std::string(*kind) : "general-purpose",
                                          s(input, "description"), s(input, "prompt")});
        }
        if (scheduled_jobs::is_tool(name)) {
            out.push_back(SchedulingToolUse{id, name, input});
        }
        // Only a literal true starts a background shell here; a missing flag leaves the plain
        // ToolUse.
        if (name == "Bash" && json::is_true(input, "run_in_background")) {
            out.push_back(ShellStarted{id, s(input, "command")});
        }
    }
}

void assistant_record(const Json& record, Events& out) {
    const Json* message = json::object(record, "message");
    // A model name starting with "<" marks output not written by a model. It becomes one
    // CommandOutput and returns early, so its usage does not affect the context figure.
    if (message && helpers::context_usage::is_synthetic(*message)) {
        std::string text;
        bool first = true;
        for (const Json& b : blocks(record)) {
            auto t = json::text(b, "text");
            // Blocks of another type are skipped before the separator is written, so they leave no
            // blank line.
            if (json::text(b, "type") != "text" || !t) continue;
            if (!first) text += '\n';
            text += *t;
            first = false;
        }
        if (!text.empty()) out.push_back(CommandOutput{std::move(text)});
        return;
    }
    assistant_blocks(record, out);
    if (!json::member(record, "message")) return;
    const Json* usage = message ? json::object(*message, "usage") : nullptr;
    if (auto n = helpers::context_usage::tokens(usage)) {
        // Dereferencing message is sound here: a token total exists only if usage was found, and
        // usage is looked up only in a message that is an object.
        out.push_back(ContextUsage{*n, optional_(*message, "model")});
    }
}

void command_lifecycle(const Json& record, Events& out) {
    auto source = json::text(record, "wakeup_source");
    // A missing source compares unequal to both names, so it returns here as well.
    if (source != "schedule_wakeup" && source != "loop_wakeup") return;
    if (json::text(record, "state") != "started") return;
    // The flag is true for a loop wakeup and false for a scheduled one. The planned time stays
    // empty if the record has no integer for it.
    out.push_back(ScheduledFire{source == "loop_wakeup", json::integer(record, "scheduled_for")});
}

}  // namespace

// Turns one record into zero or more events in the order they should be handled. It keeps nothing
// between calls, and records of an unknown type or without a type give an empty list instead of an
// error.
Events parse(const Json& record) {
    Events out;
    auto kind = json::text(record, "type");
    if (!kind) return out;
    if (kind == "assistant" || kind == "stream_event" || kind == "user") {
        // Must come before the dispatch below, or a subagent's text and usage would appear as the
        // main conversation's. A null parent id is not a string, so such a record goes on as a
        // normal one.
        if (auto parent = json::text(record, "parent_tool_use_id")) {
            subagent_steps(record, *kind, *parent, out);
            return out;
        }
    }
    if (kind == "control_request") {
        permission_request(record, out);
    } else if (kind == "control_cancel_request") {
        if (auto id = json::text(record, "request_id")) {
            out.push_back(PermissionCancelled{std::string(*id)});
        }
    } else if (kind == "control_response") {
        control_response(record, out);
    } else if (kind == "rate_limit_event") {
        rate_limit(record, out);
    } else if (kind == "stream_event") {
        stream_event(record, out);
    } else if (kind == "system") {
        system_record(record, out);
    } else if (kind == "result") {
        turn_result(record, out);
    } else if (kind == "user") {
        user_record(record, out);
    } else if (kind == "assistant") {
        assistant_record(record, out);
    } else if (kind == "prompt_suggestion") {
        if (auto t = json::text(record, "suggestion")) {
            // A suggestion that sanitize refuses is dropped without an event; an accepted one is
            // passed on in its normalized and trimmed form.
            if (auto clean = helpers::prompt_suggestion::sanitize(*t)) {
                out.push_back(PromptSuggestion{std::move(*clean)});
            }
        }
    } else if (kind == "command_lifecycle") {
        command_lifecycle(record, out);
    }
    return out;
}

}  // namespace lumvane::assistant::cli::event
