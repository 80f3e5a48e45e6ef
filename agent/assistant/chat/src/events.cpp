// The turn's event loop: each event of the run becomes a change of the chat
// (the reply streaming in, items, prompts, session, usage, background work),
// and the end of the stream ends the turn.

#include <algorithm>
#include <optional>

#include "assistant/account/auth_errors.h"
#include "assistant/chat/activity/counter.h"
#include "assistant/chat/activity/task_end.h"
#include "assistant/chat/bash_paths.h"
#include "assistant/chat/git_commands.h"
#include "assistant/chat/git_folders.h"
#include "assistant/chat/places.h"
#include "assistant/chat/turn.h"
#include "assistant/cli/helpers.h"
#include "assistant/cli/json.h"

namespace lumvane::assistant::chat::model::turn {

namespace fs = std::filesystem;
namespace ev = lumvane::assistant::cli::event;
namespace item = lumvane::assistant::transcripts::item;
using lumvane::assistant::cli::runner::Item;
using lumvane::assistant::cli::runner::RunnerError;
using lumvane::assistant::cli::runner::RunStream;
using Clock = std::chrono::steady_clock;

namespace {

// Reads a run's event stream until it ends and turns each event into a change of the chat's state.
// The read coroutine owns the stream and a Loop. Handle treats session starts, streamed deltas,
// usage and permission requests itself, and passes the rest to apply_to inside one model change.
// Text gathers in the loop's buffer until a complete message replaces it or an end of turn keeps
// it. Tools, shells and subagents are found again by the id of the tool use that began them. A
// wait for background work ends the turn but not the loop.
constexpr std::string_view kExpired =
    "Tu sesión de Claude ha caducado. Abre una terminal y ejecuta `claude`, luego `/login`.";

// The loop's own state: the reply since the last complete message, the token
// meter and when the streaming text was last published.
struct Loop {
    // Holds more than the chat shows: deltas land here at once and reach streaming_text only when
    // a publish is due, so throttled text is late but not lost.
    std::string buffer;
    activity::counter::TokenMeter meter;
    // Empty means nothing has been published yet in this stretch, so the next delta goes out
    // without waiting.
    std::optional<Clock::time_point> last;
    // Only a starting value: read overwrites it with the chat's stream_throttle before the first
    // event.
    Duration interval{100};
    // The tools the program refused by itself since the last turn ended.
    std::vector<std::string> refused_tools;

    // With an interval of 100 ms and a publish at 0, a delta at 60 ms stays in the buffer, and one
    // at 100 ms publishes both.
    bool due_to_publish() const { return !last || Clock::now() - *last >= interval; }
};

// Clamps before the cast, because -1 cast directly would become 18446744073709551615 and show as a
// huge token count.
uint64_t unsigned_(int64_t v) {
    return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// The first `n` Unicode scalar values of a UTF-8 text.
std::string first_ones(const std::string& s, size_t n) {
    // Counts lead bytes only, since UTF-8 continuation bytes have the form 10xxxxxx. For "ñab" and
    // n = 1, the "ñ" takes bytes 0 and 1, and the cut falls at byte 2 where "a" begins, so no
    // character is split. A text with n characters or fewer comes back whole.
    size_t seen_ones = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen_ones == n) return s.substr(0, i);
            ++seen_ones;
        }
    }
    return s;
}

// Searches from the newest item, so a repeated id gives the latest row. Returns null when no item
// has the id or the one found is not a tool. The pointer goes straight into e.items, so use it
// before anything is added to or removed from the list.
item::Tool* tool(State& e, const std::string& id) {
    for (auto it = e.items.rbegin(); it != e.items.rend(); ++it) {
        if (it->id() != id) continue;
        return std::get_if<item::Tool>(&*it);
    }
    return nullptr;
}

// The id is made first and copied into the item, because the date is recorded under that same id.
void add_answer(State& e, std::string text) {
    std::string id = new_id();
    e.items.push_back(item::Assistant{id, std::move(text)});
    e.item_dates_now(id);
}

// Events that show the run is working again after a turn ended to wait for background tasks.
// Handle uses them to start a new running stretch. Results, progress and usage are left out, so
// they don't by themselves put the chat back to running.
bool rearms(const ev::StreamEvent& event) {
    return std::holds_alternative<ev::TextDelta>(event) ||
           std::holds_alternative<ev::ToolInputDelta>(event) ||
           std::holds_alternative<ev::ThinkingDelta>(event) ||
           std::holds_alternative<ev::ToolUse>(event) ||
           std::holds_alternative<ev::PermissionRequest>(event) ||
           std::holds_alternative<ev::UserMessageReceived>(event);
}

// The path a background command's acknowledgement names: "ID: <id>. Output is
// being written to: <path>", kept up to its first ".output".
std::optional<std::string> output_file(std::string_view text) {
    // In "ID: ab1. Output is being written to: /tmp/ab1.output. More" the id scan stops at the
    // dot, the sentence matches from there, and the path runs to the next space as
    // "/tmp/ab1.output.". The cut at the marker then drops the final dot.
    constexpr std::string_view kId = "ID: ";
    constexpr std::string_view kOutput = ". Output is being written to: ";
    size_t from = 0;
    while ((from = text.find(kId, from)) != std::string_view::npos) {
        size_t i = from + kId.size();
        // Moves past this marker before any check, so each continue below looks for a later "ID: "
        // and the loop can't stay on the same one.
        from = i;
        size_t j = i;
        while (j < text.size()) {
            char c = text[j];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-')
                ++j;
            else
                break;
        }
        // An empty id, or an id not followed by the exact sentence, is some other text that
        // happens to contain "ID: ".
        if (j == i || text.substr(j, kOutput.size()) != kOutput) continue;
        size_t start = j + kOutput.size();
        size_t end = text.find_first_of(" \t\r\n\f\v", start);
        std::string_view path_ = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t mark = path_.find(".output");
        if (mark == std::string_view::npos) continue;
        // The 7 is the length of ".output", so the extension stays and anything glued after it
        // goes.
        return std::string(path_.substr(0, mark + 7));
    }
    return std::nullopt;
}

// A successful result doesn't end the shell: it is read only for the output file, and the end
// comes later with SubagentFinished or the close of the turn. An error ends it here, with the
// first 400 characters of the text as its summary.
void shell_result(State& e, const ev::ToolResult& r) {
    auto shell = std::find_if(e.shells.begin(), e.shells.end(),
                              [&](const types::SessionShell& s) { return s.id == r.tool_use_id; });
    if (shell == e.shells.end()) return;
    if (r.is_error) {
        shell->end(types::SessionShell::kFailed, first_ones(r.text, 400),
                   std::chrono::system_clock::now());
        return;
    }
    if (auto path_ = output_file(r.text)) shell->output_file = std::move(*path_);
}

// Returns null for an unknown id. The pointer is into e.subagents and doesn't outlive a change to
// that vector.
types::SessionAgent* subagent(State& e, const std::string& id) {
    auto it = std::find_if(e.subagents.begin(), e.subagents.end(),
                           [&](const types::SessionAgent& a) { return a.id == id; });
    return it == e.subagents.end() ? nullptr : &*it;
}

void subagent_result(State& e, const ev::ToolResult& r) {
    // A good result for a backgrounded agent leaves it running, since its outcome comes with
    // SubagentFinished. An error does settle it, and the mark is removed below.
    if (e.backgrounded_agents.contains(r.tool_use_id) && !r.is_error) return;
    types::SessionAgent* a = subagent(e, r.tool_use_id);
    if (!a) return;
    e.backgrounded_agents.erase(r.tool_use_id);
    a->status = r.is_error ? types::SessionAgentStatus::Failed : types::SessionAgentStatus::Done;
    // A summary already set is kept; the result text only fills an empty one.
    if (!a->summary && !r.text.empty()) a->summary = first_ones(r.text, 400);
}

void result(State& e, const ev::ToolResult& r) {
    std::vector<std::string> images;
    // Images come in an earlier ToolImages event and wait under the tool's id. They are taken out
    // here even if no row is found for the tool, so the map doesn't keep them.
    if (auto it = e.images.find(r.tool_use_id); it != e.images.end()) {
        images = std::move(it->second);
        e.images.erase(it);
    }
    // The erase runs first in the condition, so a failed command also leaves the set. Only a tool
    // noted as ending the task and finishing without error marks the task as done.
    if (e.end_of_task_tools.erase(r.tool_use_id) && !r.is_error) e.end_of_task_done = true;
    shell_result(e, r);
    subagent_result(e, r);
    if (item::Tool* t = tool(e, r.tool_use_id)) {
        // The output is built from the row's own name, edit and permission_denied flag, so a
        // refusal must be recorded on the row before its result arrives.
        t->is_error = r.is_error;
        t->output = item::ToolOutput::display(t->name, r.text, r.is_error, t->edit.has_value(),
                                              t->permission_denied, std::move(images));
    }
}

// Takes a message off the queue once the program reports having received it, then gives its chat
// item the program's uuid. Matching is by text, so of two equal messages the one queued first
// goes.
void echo_(State& e, const ev::UserMessageReceived& m) {
    auto waiting = std::find_if(e.queued.begin(), e.queued.end(),
                                [&](const QueuedMessage& q) { return q.prompt == m.text; });
    if (waiting == e.queued.end()) return;
    QueuedMessage q = std::move(*waiting);
    e.queued.erase(waiting);
    // The message has left the queue by now; without both ids, or with equal ones, there is
    // nothing to rename.
    if (!m.uuid || !q.item_id || *q.item_id == *m.uuid) return;
    // Two items must not share an id, because rows, attachments and dates are looked up by it. If
    // the uuid is already taken, the item keeps its old one.
    const bool used = std::any_of(e.items.begin(), e.items.end(),
                                  [&](const ChatItem& i) { return i.id() == *m.uuid; });
    if (used) return;
    auto it = std::find_if(e.items.begin(), e.items.end(),
                           [&](const ChatItem& i) { return i.id() == *q.item_id; });
    if (it == e.items.end() || !std::holds_alternative<item::User>(it->variant())) return;
    it->set_id(*m.uuid);
    // Attachments and dates are keyed by item id, so they must move with it. Extracting the node
    // changes the key without copying the files' list.
    if (auto a = e.attachments_by_item.extract(*q.item_id)) {
        a.key() = *m.uuid;
        e.attachments_by_item.insert(std::move(a));
    }
    if (auto f = e.item_dates.extract(*q.item_id)) {
        f.key() = *m.uuid;
        e.item_dates.insert_or_assign(f.key(), f.mapped());
    }
}

// Maps the bridge's state word to the chat's remote control state. A word not listed here isn't
// dropped: it becomes Other, with the word in its text.
void bridge(State& e, const std::string& state) {
    using T = RemoteControl::Kind;
    if (state == "ready" || state == "connecting" || state == "reconnecting") {
        // An established connection stays shown as Connected through "ready" or "reconnecting";
        // only a state outside both lists takes it away.
        if (e.remote_control.kind != T::Connected) e.remote_control = {T::Connecting, {}};
    } else if (state == "connected") {
        e.remote_control = {T::Connected, {}};
    } else {
        e.remote_control = {T::Other, "Remote Control: " + state};
    }
}

// Writes the merged limits in the state, not just those of the last event, because set replaces
// the whole "planLimits" value. An unset window is left out. The caller must have checked that
// prefs is not null.
void save_limits(State& e) {
    json limits = json::object();
    if (e.plan_limits.five_hour)
        limits["five_hour"] = {e.plan_limits.five_hour->utilization,
                               e.plan_limits.five_hour->resets_at};
    if (e.plan_limits.seven_day)
        limits["seven_day"] = {e.plan_limits.seven_day->utilization,
                               e.plan_limits.seven_day->resets_at};
    e.dependencies->prefs->set("planLimits", limits);
}

std::string error_text(const RunnerError& error) {
    if (std::holds_alternative<RunnerError::NotFound>(error.which))
        return "No se encuentra la CLI claude. Revisa la ruta en Ajustes.";
    if (const auto* output = std::get_if<RunnerError::Exited>(&error.which)) {
        // An expired login also shows up as a plain exit, so stderr is checked before the exit
        // code is reported; otherwise the user would see a code instead of how to log in again.
        if (lumvane::assistant::account::cli::auth_errors::is_auth_error_message(
                output->stderr_text))
            return std::string(kExpired);
        return "claude terminó con código " + std::to_string(output->code) + ": " +
               output->stderr_text;
    }
    // std::get throws for any other alternative, so a new kind of runner error needs its own
    // branch above this line.
    return "No se pudo lanzar claude: " + std::get<RunnerError::Launch>(error.which).text;
}

// A turn that failed after tools were refused failed because of them: its
// result text is only the assistant's last reply, so the error names them.
std::optional<std::string> refusal_text(const std::vector<std::string>& tools) {
    std::vector<std::string> names;
    // Keeps the first mention of each tool, in order: Bash, Edit, Bash reads "Bash, Edit". An
    // empty list returns nothing, which lets the caller go on to the result text.
    for (const std::string& t : tools)
        if (std::find(names.begin(), names.end(), t) == names.end()) names.push_back(t);
    if (names.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
    return "Claude no pudo usar " + joined +
           ": el modo de permisos lo rechazó. Elige «Preguntar» en Permisos para decidirlo tú.";
}

// The refused tools by the names their rows show: the result may list a tool under an older
// name (the agent tool as "Task").
std::vector<std::string> denied_names(State& e, const ev::Finished& f) {
    std::vector<std::string> names = f.denied_tools;
    // Names and ids are paired by position, and the id list may be the shorter one. A name with an
    // empty id, or an id without a tool row, stays as the result gave it.
    for (size_t i = 0; i < names.size() && i < f.denied_tool_ids.size(); ++i)
        if (const item::Tool* t =
                f.denied_tool_ids[i].empty() ? nullptr : tool(e, f.denied_tool_ids[i]))
            names[i] = t->name;
    return names;
}

// The rules that change only the chat's state, each inside one change.
void apply_to(State& e, Loop& b, const ev::StreamEvent& event) {
    const auto now = std::chrono::system_clock::now();
    if (const auto* t = std::get_if<ev::AssistantText>(&event)) {
        // The complete message replaces what was streamed. If the buffer weren't cleared, the same
        // reply would be added again when the turn ends.
        b.buffer.clear();
        e.streaming_text.clear();
        // A login error sent as a reply is kept out of the chat; a Finished event with that error
        // shows the expired session message instead.
        if (!lumvane::assistant::account::cli::auth_errors::is_auth_error_message(t->text))
            add_answer(e, t->text);
    } else if (const auto* c = std::get_if<ev::CommandOutput>(&event)) {
        // Output counts only when the turn began with a slash command. Handle empties turn_text
        // when a waiting run resumes, so output after that adds no row.
        if (e.turn_text.starts_with('/'))
            e.items.push_back(item::CommandResult{new_id(), c->text, e.turn_text});
    } else if (const auto* u = std::get_if<ev::ToolUse>(&event)) {
        if (u->name == "AskUserQuestion") {
            // Questions get no tool row. The id is kept until the matching permission request
            // arrives, where it goes into the pending question.
            e.question_tool_use_id = u->id;
        } else {
            // Only notes the candidate; whether the task ended is decided in result, once the
            // command is known to have succeeded.
            if (u->name == "Bash" && activity::task_end::END().search(u->summary))
                e.end_of_task_tools.insert(u->id);
            e.items.push_back(item::Tool{u->id, u->name, u->summary, u->edit});
        }
    } else if (const auto* r = std::get_if<ev::ToolResult>(&event)) {
        result(e, *r);
    } else if (const auto* im = std::get_if<ev::ToolImages>(&event)) {
        e.images[im->tool_use_id] = im->images;
    } else if (const auto* d = std::get_if<ev::PermissionDenied>(&event)) {
        // Gathered in the loop for the error text, in case the turn fails and its final result
        // lists no denied tools.
        if (!d->tool_name.empty()) b.refused_tools.push_back(d->tool_name);
        if (item::Tool* t = tool(e, d->tool_use_id)) {
            t->is_error = true;
            t->permission_denied = true;
            // Clears the output shown so far; a result that comes later builds it again with the
            // refusal flag set.
            t->output.reset();
        }
    } else if (const auto* dur = std::get_if<ev::TurnDuration>(&event)) {
        // Turns under five seconds leave no summary row: 4999 ms adds nothing, 5000 ms does.
        if (dur->ms >= 5000) e.items.push_back(item::TurnSummary{new_id(), dur->ms});
    } else if (const auto* pc = std::get_if<ev::PermissionCancelled>(&event)) {
        // The request may be waiting as a permission prompt or as a question, so both places are
        // checked.
        std::erase_if(e.permission_prompts, [&](const types::PermissionPrompt& p) {
            return p.request_id == pc->request_id;
        });
        if (e.pending_question && e.pending_question->request_id == pc->request_id)
            e.pending_question.reset();
    } else if (const auto* ac = std::get_if<ev::AvailableCommands>(&event)) {
        if (e.dependencies->prefs) e.dependencies->prefs->set("slashCommands", ac->commands);
        e.slash_commands = ac->commands;
    } else if (const auto* cu = std::get_if<ev::ContextUsage>(&event)) {
        e.context_tokens = unsigned_(cu->tokens);
        if (cu->model) e.model_id = cu->model;
    } else if (const auto* cw = std::get_if<ev::ContextWindow>(&event)) {
        e.context_windows[cw->model] = unsigned_(cw->tokens);
        if (e.dependencies->prefs) {
            // Starts from the saved windows so that those of other models survive the write. A
            // missing or malformed value starts again from an empty object.
            std::optional<json> saved_ones = e.dependencies->prefs->value("contextWindows");
            json windows = saved_ones && saved_ones->is_object() ? *saved_ones : json::object();
            windows[cw->model] = cw->tokens;
            e.dependencies->prefs->set("contextWindows", windows);
        }
    } else if (const auto* co = std::get_if<ev::Compacted>(&event)) {
        e.items.push_back(item::Compacted{co->id});
        // The old count no longer holds after compaction, so it stays unknown until the next
        // ContextUsage.
        e.context_tokens.reset();
    } else if (const auto* st = std::get_if<ev::Status>(&event)) {
        e.activity_hint = st->text && *st->text == "compacting" ? 0 : 255;
    } else if (const auto* pl = std::get_if<ev::PlanLimits>(&event)) {
        // An event may carry only one window; the other keeps its last known value.
        if (pl->limits.five_hour) e.plan_limits.five_hour = pl->limits.five_hour;
        if (pl->limits.seven_day) e.plan_limits.seven_day = pl->limits.seven_day;
        if (e.dependencies->prefs) save_limits(e);
    } else if (const auto* f = std::get_if<ev::Finished>(&event)) {
        // The first case that fits gives the error: an expired login, then refused tools, then the
        // result's own text, then a generic line. A turn the user asked to stop sets no error.
        if (f->is_error && !e.stop_requested) {
            if (lumvane::assistant::account::cli::auth_errors::is_auth_error_message(
                    f->result_text))
                e.error = std::string(kExpired);
            else if (auto refusal = refusal_text(f->denied_tools.empty() ? b.refused_tools
                                                                         : denied_names(e, *f)))
                e.error = std::move(*refusal);
            else if (!f->result_text.empty())
                e.error = f->result_text;
            else
                e.error = "claude devolvió un error.";
        }
        // Both belong to the turn just finished; left in place, they would hide or mislabel the
        // next turn's error.
        e.stop_requested = false;
        b.refused_tools.clear();
    } else if (const auto* sa = std::get_if<ev::SubagentStarted>(&event)) {
        types::SessionAgent a;
        a.id = sa->id;
        a.kind = sa->kind;
        a.description = sa->description;
        a.prompt = sa->prompt;
        a.updated_at = now;
        e.subagents.push_back(std::move(a));
    } else if (const auto* sp = std::get_if<ev::SubagentProgress>(&event)) {
        if (types::SessionAgent* a = subagent(e, sp->tool_use_id)) {
            a->tokens = sp->tokens;
            a->tool_uses = sp->tool_uses;
            a->duration_ms = sp->duration_ms;
            a->updated_at = now;
            a->last_tool = sp->last_tool;
        }
    } else if (const auto* ss = std::get_if<ev::SubagentStep>(&event)) {
        if (types::SessionAgent* a = subagent(e, ss->parent_tool_use_id)) {
            a->steps.push_back({ss->id, ss->name, ss->summary});
            // Keeps the latest 60 steps: adding the 61st drops the oldest. A result for a dropped
            // step finds no match and is ignored.
            if (a->steps.size() > 60) a->steps.erase(a->steps.begin());
        }
    } else if (const auto* sr = std::get_if<ev::SubagentStepResult>(&event)) {
        if (types::SessionAgent* a = subagent(e, sr->parent_tool_use_id)) {
            auto step = std::find_if(a->steps.begin(), a->steps.end(),
                                     [&](const auto& p) { return p.id == sr->tool_use_id; });
            if (step != a->steps.end())
                step->state = sr->is_error ? types::SessionAgentStepState::Failed
                                           : types::SessionAgentStepState::Ok;
        }
    } else if (const auto* sb = std::get_if<ev::SubagentBackgrounded>(&event)) {
        // From here a good tool result no longer marks this agent as done, and an end of turn that
        // only waits for background tasks leaves it running.
        e.backgrounded_agents.insert(sb->tool_use_id);
    } else if (const auto* sf = std::get_if<ev::SubagentFinished>(&event)) {
        // The event serves both background shells and subagents, so the id is looked up in both
        // lists and whichever holds it is settled.
        e.backgrounded_agents.erase(sf->tool_use_id);
        auto shell = std::find_if(e.shells.begin(), e.shells.end(),
                                  [&](const auto& s) { return s.id == sf->tool_use_id; });
        if (shell != e.shells.end())
            shell->end(
                sf->succeeded ? types::SessionShell::kFinished : types::SessionShell::kFailed,
                sf->summary, now);
        if (types::SessionAgent* a = subagent(e, sf->tool_use_id)) {
            a->status =
                sf->succeeded ? types::SessionAgentStatus::Done : types::SessionAgentStatus::Failed;
            // Without a summary in the event, the earlier one stays.
            if (sf->summary) a->summary = sf->summary;
        }
    } else if (const auto* sh = std::get_if<ev::ShellStarted>(&event)) {
        types::SessionShell s;
        s.id = sh->id;
        s.command = sh->command;
        s.started_at = now;
        e.shells.push_back(std::move(s));
    } else if (const auto* um = std::get_if<ev::UserMessageReceived>(&event)) {
        echo_(e, *um);
    } else if (const auto* br = std::get_if<ev::BridgeState>(&event)) {
        bridge(e, br->state);
    } else if (std::holds_alternative<ev::BackgroundTasks>(event) ||
               std::holds_alternative<ev::TaskStarted>(event) ||
               std::holds_alternative<ev::SchedulingToolUse>(event) ||
               std::holds_alternative<ev::ScheduledFire>(event)) {
        // The runner keeps its own record; watchers only see a change.
    }
}

// A shell command that may read or change git's global or system
// configuration, a protected place.
bool reaches_user_config(const ev::PermissionRequest& p) {
    if (p.tool_name != "Bash" && p.tool_name != "Monitor") return false;
    // The false turns off parse exceptions: malformed input gives a discarded value, and the
    // request then counts as not reaching the configuration.
    const lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(p.input_json, nullptr, false);
    if (input.is_discarded()) return false;
    const std::optional<std::string_view> command =
        lumvane::assistant::cli::json::text(input, "command");
    return command && git_commands::user_config(*command);
}

// Builds the prompt the user will see: first what the request touches, then whether an allowed
// scope already covers it. A covered request is answered at once; the others wait in
// permission_prompts. Questions take their own path and never reach those checks.
void permission(const ChatModel& model, const ev::PermissionRequest& p, const ClaudeRunner& runner,
                const Hooks& hooks) {
    if (p.tool_name == "AskUserQuestion") {
        hooks.needs_attention("AskUserQuestion");
        json input = json::parse(p.input_json, nullptr, false);
        std::vector<lumvane::assistant::cli::helpers::AskQuestion> questions;
        // Input that can't be read still sets the pending question, with an empty list, so the
        // request id remains available for an answer.
        if (!input.is_discarded() && input.is_object())
            questions = lumvane::assistant::cli::helpers::ask_questions::parse_object(input);
        model.with([&](State& e) {
            e.pending_question = types::PendingQuestion{
                p.request_id, p.input_json, std::move(questions), e.question_tool_use_id};
        });
        return;
    }
    types::PermissionPrompt prompt{p.request_id, p.tool_name, p.summary, p.input_json,
                                   p.tool_use_id};
    // Without a project folder, paths are judged from the root.
    const fs::path folder =
        model.read([](const State& e) { return e.project_dir; }).value_or(fs::path("/"));
    prompt.into_git_folder = git_folders::file_tool_writes(p.tool_name, p.input_json, folder);
    prompt.git_elsewhere = git_folders::git_elsewhere(p.tool_name, p.input_json, folder);
    const Dependencies& deps = model.dependencies();
    // A tool with a single file target is judged by that target. Shell commands have none of their
    // own, so the places named in the command text are examined instead.
    if (const auto target = places::target_of(p.tool_name, p.input_json, folder,
                                              deps.protected_places(), deps.home)) {
        prompt.reach = target->reach;
        prompt.real_path = target->real_path;
    } else if (p.tool_name == "Bash" || p.tool_name == "Monitor") {
        const json input = json::parse(p.input_json, nullptr, false);
        if (input.is_object() && input.contains("command") && input["command"].is_string()) {
            bash_paths::Reached named = bash_paths::reached(
                input["command"].get_ref<const std::string&>(), folder, deps.protected_places(),
                bash_paths::Surroundings{deps.home, deps.environment});
            // Protected outranks unsure: a command that names a protected place and also has an
            // unclear part is shown as protected.
            if (named.protected_place)
                prompt.reach = places::Reach::Protected;
            else if (named.unsure)
                prompt.reach = places::Reach::Unsure;
            prompt.leads_out = std::move(named.outside);
            prompt.unknown_places = std::move(named.unknown);
        }
    }
    // Comes after the path checks so that it overrides them: a git command may reach the user's
    // configuration without naming a path.
    if (reaches_user_config(p)) prompt.reach = places::Reach::Protected;
    const std::optional<types::PermissionScope> scope = prompt.allow_scope();
    // Both answers come from one read, before this prompt is added; read later, had would count
    // the new prompt itself.
    auto [allowed, had] = model.read([&](const State& e) {
        return std::pair{scope && e.allowed_scopes.contains(*scope), !e.permission_prompts.empty()};
    });
    if (allowed) {
        runner.respond(p.request_id, true, p.input_json);
        return;
    }
    // Only the first waiting prompt calls for attention; those that join it while it is open stay
    // silent.
    if (!had) hooks.needs_attention(p.tool_name);
    model.with([&](State& e) { e.permission_prompts.push_back(std::move(prompt)); });
}

// The handling of one event, apart from the turn end in the middle of the
// stream, which the loop awaits itself.
void handle(const ChatModel& model, Loop& b, const ev::StreamEvent& event,
            const ClaudeRunner& runner, const Hooks& hooks) {
    // Must run before the event itself is handled, because it clears the marks of the previous
    // stretch. Done afterwards, it would erase the end-of-task mark that this very ToolUse had
    // just set.
    if (rearms(event)) {
        model.with([](State& e) {
            // Acts only between a turn that ended to wait and the next sign of work; in an
            // ordinary turn these events change nothing here.
            if (!e.continuing || e.running) return;
            e.continuing = false;
            e.set_running(true);
            e.run_started = std::chrono::system_clock::now();
            e.end_of_task_done = false;
            e.end_of_task_tools.clear();
            e.turn_text.clear();
        });
    }

    if (const auto* ini = std::get_if<ev::Initialized>(&event)) {
        model.with([&](State& e) {
            e.session_id = ini->session_id;
            // In a temporary chat the id is recorded only if it passes the safety check; the rest
            // of the start goes on either way.
            if (e.temporary && work::temporaries::is_safe_id(ini->session_id))
                e.dependencies->temporary_sessions().add(ini->session_id);
            e.save_agent(ini->session_id);
            e.save_options();
        });
        hooks.session_started();
        return;
    }
    if (const auto* t = std::get_if<ev::TextDelta>(&event)) {
        // The text is stored before the throttle check, so an early return only delays it.
        b.buffer += t->text;
        b.meter.apply(event);
        if (!b.due_to_publish()) return;
        const int64_t reading = b.meter.reading();
        model.with([&](State& e) {
            e.streaming_text = b.buffer;
            e.streamed_tokens = unsigned_(reading);
        });
        b.last = Clock::now();
        return;
    }
    const bool usage = std::holds_alternative<ev::MessageUsage>(event);
    if (usage || std::holds_alternative<ev::ToolInputDelta>(event) ||
        std::holds_alternative<ev::ThinkingDelta>(event)) {
        b.meter.apply(event);
        // Usage reports go out at once, while input and thinking deltas wait for the interval.
        // Both reset the clock, so text arriving just after also waits its turn.
        if (!usage && !b.due_to_publish()) return;
        const int64_t reading = b.meter.reading();
        model.with([&](State& e) { e.streamed_tokens = unsigned_(reading); });
        b.last = Clock::now();
        return;
    }
    if (const auto* p = std::get_if<ev::PermissionRequest>(&event)) {
        permission(model, *p, runner, hooks);
        return;
    }
    // Every rule publishes, also one that changed nothing.
    model.with([&](State& e) { apply_to(e, b, event); });
}

rt::Async<void> read(ChatModel model, RunStream stream, ClaudeRunner runner, Hooks hooks) {
    Loop b;
    b.interval = model.read([](const State& e) { return e.stream_throttle; });
    {
        // Held in an optional so the stream can be destroyed before the final finish_turn, and not
        // only when the coroutine ends.
        std::optional<RunStream> stream_(std::move(stream));
        for (;;) {
            auto next_one = stream_->next_event();
            std::optional<Item> item = co_await std::move(next_one);
            if (!item) break;
            if (const auto* error = std::get_if<RunnerError>(&*item)) {
                const std::string text = error_text(*error);
                // The error is set before leaving the loop; any text already streamed is still
                // kept below.
                model.with([&](State& e) { e.error = text; });
                break;
            }
            const ev::StreamEvent& event = std::get<ev::StreamEvent>(*item);
            if (std::holds_alternative<ev::WaitingForBackgroundTasks>(event)) {
                // The exchange hands the partial reply to the turn's end and leaves the buffer
                // empty, so the same text isn't added again when the stream closes. True tells
                // finish_turn that the run goes on.
                auto end = model.finish_turn(std::exchange(b.buffer, {}), true);
                co_await std::move(end);
                // The next stretch counts its tokens from zero, and its first delta is published
                // without waiting.
                b.meter = {};
                b.last.reset();
                continue;
            }
            handle(model, b, event, runner, hooks);
        }
        // A stream cut off in the middle of a reply still leaves the part received as an answer.
        // That is why the last finish_turn is given an empty text.
        if (!b.buffer.empty()) {
            model.with([&](State& e) { add_answer(e, std::move(b.buffer)); });
        }
        // Dropping an unfinished stream stops the run.
        stream_.reset();
    }
    auto end = model.finish_turn(std::string(), false);
    co_await std::move(end);
}

}  // namespace

// Passes everything by value so that the coroutine's frame owns it across suspensions; references
// to the caller's objects could dangle after the first co_await.
rt::Async<void> read_events(ChatModel model, RunStream stream, ClaudeRunner runner, Hooks hooks) {
    return read(std::move(model), std::move(stream), std::move(runner), std::move(hooks));
}

}  // namespace lumvane::assistant::chat::model::turn
