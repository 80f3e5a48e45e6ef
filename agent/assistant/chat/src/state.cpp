// The operations on a chat's state; each runs inside one change, with the
// chat's lock held, and locks nothing of the chat itself.

#include <algorithm>

#include "assistant/chat/model.h"
#include "assistant/chat/send.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

// Only the change from stopped to running sets the start time, so a repeated call with true keeps
// the clock of the run under way. Stopping also takes down any notice still showing.
void State::set_running(bool on) {
    bool before = running;
    running = on;
    if (on && !before) run_started = std::chrono::system_clock::now();
    if (!on) notice.reset();
}

// Marks the call a refused permission prompt was about. The search goes from the newest item back:
// a prompt with an id matches that id alone, and one without takes the latest call of the same
// tool that has neither output nor error yet. If nothing matches, no item changes.
void State::mark_refused(const types::PermissionPrompt& prompt) {
    namespace item = lumvane::assistant::transcripts::item;
    item::Tool* found = nullptr;
    for (auto it = items.rbegin(); it != items.rend() && !found; ++it) {
        auto* t = std::get_if<item::Tool>(&*it);
        if (!t) continue;
        if (prompt.tool_use_id ? t->id == *prompt.tool_use_id
                               : t->name == prompt.tool_name && !t->output && !t->is_error)
            found = t;
    }
    if (!found) return;
    found->is_error = true;
    found->permission_denied = true;
    // A refused call keeps no output, even if some was already stored.
    found->output.reset();
}

// Each notice takes a new number and queues its own removal with it, so that a removal queued for
// an earlier notice can be told from this one's.
void State::show_switch_notice(std::string text) {
    notice = std::move(text);
    notice_generation += 1;
    enqueue(RemoveNotice{notice_generation, notice_time});
}

void State::clear_prompt_suggestion() {
    prompt_suggestion.reset();
    suggestion_turn.reset();
    if (suggestion_runner) {
        // Moving out of an optional leaves it engaged, hence the explicit reset. The state lets go
        // of the runner before the call, so nothing reached from that call finds it here.
        std::optional<ClaudeRunner> runner = std::move(suggestion_runner);
        suggestion_runner.reset();
        runner->stop_waiting_for_suggestion();
    }
}

// Writes nothing until the chat has a session id, since the key is built from it. The object is
// built afresh each time: apart from "web", an option at its default is left out, so a missing key
// means it is unset.
void State::save_options() {
    if (!session_id || options_locked || !dependencies->prefs) return;
    json options = json::object();
    options["web"] = web;
    if (light) options["light"] = true;
    if (effort) options["effort"] = *effort;
    if (model) options["model"] = *model;
    if (mode) options["mode"] = *mode;
    if (!helpers.empty()) options["helpers"] = helpers;
    if (helpers_pending) options["helpersPending"] = true;
    dependencies->prefs->set("options." + *session_id, options);
}

void State::set_model(std::optional<std::string> alias) {
    model = std::move(alias);
    save_options();
}

// With no agent chosen the key is removed, so that an earlier choice does not stay stored for the
// session.
void State::save_agent(const std::string& session) {
    if (!dependencies->prefs) return;
    const std::string key = "agent." + session;
    if (agent)
        dependencies->prefs->set_string(key, *agent);
    else
        dependencies->prefs->remove(key);
}

std::optional<uint64_t> State::context_window() const {
    if (!model_id || context_windows.empty()) return std::nullopt;
    auto it = context_windows.find(*model_id);
    if (it == context_windows.end()) return std::nullopt;
    return it->second;
}

// Three outcomes: an error when the projects folder cannot be opened, an empty optional when the
// id is unsafe or no project holds the file, and otherwise the first match, in whatever order the
// folder is listed.
lumvane::base::Expected<std::optional<fs::path>, std::error_code> State::locate_session_file(
    const fs::path& projects, const std::string& session_id) {
    // An id such as "../x" would reach outside the project folders.
    if (!work::temporaries::is_safe_id(session_id)) return std::optional<fs::path>{};
    std::error_code ec;
    fs::directory_iterator it(projects, ec);
    if (ec) return lumvane::base::unexpected(ec);
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        fs::path candidate = it->path() / (session_id + ".jsonl");
        // The entry itself is looked at, not what it links to, so a dangling link also counts as
        // found. A project without the file sets this separate code and leaves the loop's own
        // untouched.
        std::error_code ec_meta;
        (void)fs::symlink_status(candidate, ec_meta);
        if (!ec_meta) return std::optional<fs::path>(candidate);
    }
    return std::optional<fs::path>{};
}

// Judges by the transcript's last write: a recent one that no run of this engine explains means
// another program is using the session. Where the file or its time cannot be had, the answer is
// false and the send is not held back.
bool State::session_in_use_elsewhere() {
    if (own_processes != 0) return false;
    if (!transcript_path) {
        if (!session_id) return false;
        auto found = locate_session_file(dependencies->projects, *session_id);
        // The path found is kept in the state, so later calls skip the search through the
        // projects.
        if (found) transcript_path = *found;
        if (!transcript_path) return false;
    }
    std::error_code ec;
    fs::file_time_type change = fs::last_write_time(*transcript_path, ec);
    if (ec) return false;
    // File times run on their own clock; they are converted before being compared with system
    // times.
    const auto modified = std::chrono::file_clock::to_sys(change);
    if (session_id) {
        std::optional<Instant> end = dependencies->own_run_ends.get(*session_id);
        // A write no later than the end of our own run came from that run. With a run ended at
        // 10:00:05, a file changed at 10:00:04 is ours, while one changed at 10:00:09 goes on to
        // the window check.
        if (end && *end >= modified) return false;
    }
    const auto now = std::chrono::system_clock::now();
    // A time ahead of the clock comes from clock skew; counting it as in use
    // would refuse every send of the chat for good.
    if (modified > now) return false;
    return now - modified < in_use_window;
}

// Brings the list of subagents up to date with the runs read from files, taking only those whose
// "Agent" or "Task" call is in the chat, in the order of the items.
void State::sync_subagents() {
    std::vector<std::string> ids;
    for (const ChatItem& item : items) {
        const auto* tool =
            std::get_if<lumvane::assistant::transcripts::item::Tool>(&item.variant());
        if (!tool || (tool->name != "Agent" && tool->name != "Task")) continue;
        if (subagent_runs.contains(tool->id)) ids.push_back(tool->id);
    }
    const Instant now = std::chrono::system_clock::now();
    for (const std::string& id : ids) {
        const lumvane::assistant::transcripts::subagents::SubagentRun& run = subagent_runs.at(id);
        types::SessionAgent session_agent;
        session_agent.id = run.tool_use_id;
        session_agent.kind = run.agent_type;
        session_agent.description = run.description;
        session_agent.prompt = run.prompt;
        session_agent.tool_uses = static_cast<int64_t>(run.tool_count);
        session_agent.tokens = run.tokens;
        session_agent.duration_ms = run.duration_ms;
        // A finished run is done whatever its age. An unfinished one counts as failed once it has
        // no known write time or has been silent for longer than the limit.
        if (run.finished)
            session_agent.status = types::SessionAgentStatus::Done;
        else if (!run.modified || now - *run.modified > subagent_limit)
            session_agent.status = types::SessionAgentStatus::Failed;
        else
            session_agent.status = types::SessionAgentStatus::Running;
        session_agent.summary = run.last_text;
        if (!session_agent.summary && session_agent.status == types::SessionAgentStatus::Failed)
            session_agent.summary = "Se interrumpió antes de terminar.";
        for (const lumvane::assistant::transcripts::subagents::Step& step : run.steps)
            session_agent.steps.push_back({step.id, step.name, step.summary,
                                           step.is_error ? types::SessionAgentStepState::Failed
                                                         : types::SessionAgentStepState::Ok});
        if (!run.steps.empty()) session_agent.last_tool = run.steps.back().name;
        session_agent.updated_at = run.modified.value_or(now);

        auto it =
            std::find_if(subagents.begin(), subagents.end(),
                         [&](const types::SessionAgent& a) { return a.id == session_agent.id; });
        if (it == subagents.end()) {
            // The id is noted before the move below empties the entry. Being in this set is what
            // lets a later pass overwrite the entry.
            file_subagent_ids.insert(session_agent.id);
            subagents.push_back(std::move(session_agent));
        } else if (file_subagent_ids.contains(session_agent.id)) {
            *it = std::move(session_agent);
        }
        // Otherwise the running turn made it: its entry stays.
    }
}

// Hands a message to the process already running. The draft, the items and the queue change only
// once the process accepts it, so a refusal leaves the attachments in the draft for another try.
void State::send_while_running(const std::string& text) {
    if (!runner || !project_dir) return;
    ClaudeRunner process = *runner;
    std::vector<fs::path> attachments =
        send_request::import_if_chat(*project_dir, draft_attachments, chats_root);
    std::string prompt = ChatModel::full_prompt(text, attachments);
    if (!process.send_message(prompt)) {
        show_switch_notice("Claude está terminando: espera a que acabe para enviar el mensaje.");
        return;
    }
    draft_attachments.clear();
    // One id ties together the visible item, its attachments and the queued message. The item
    // shows the text as typed, while the queue holds the full prompt with the attachments.
    std::string id = new_id();
    items.push_back(lumvane::assistant::transcripts::item::User{id, text});
    if (!attachments.empty()) attachments_by_item[id] = attachments;
    queued.push_back(QueuedMessage{std::move(prompt), id});
    prompt_suggestion.reset();
}

}  // namespace lumvane::assistant::chat::model
