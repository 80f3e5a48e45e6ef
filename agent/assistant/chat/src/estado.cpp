// The operations on a chat's state; each runs inside one change, with the
// chat's lock held, and locks nothing of the chat itself.

#include <algorithm>

#include "assistant/chat/envio.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

// Only the change from stopped to running sets the start time, so repeating true keeps the elapsed
// time of the current run. Stopping also takes down the notice.
void Estado::set_running(bool on) {
    bool antes = running;
    running = on;
    if (on && !antes) run_started = std::chrono::system_clock::now();
    if (!on) notice.reset();
}

// The generation travels with the queued removal, so a removal meant for an older notice can be
// told apart from the one for the notice now showing.
void Estado::show_switch_notice(std::string text) {
    notice = std::move(text);
    notice_generation += 1;
    encolar(QuitarAviso{notice_generation, notice_time});
}

void Estado::clear_prompt_suggestion() {
    prompt_suggestion.reset();
    suggestion_turn.reset();
    // Moving from an optional leaves it engaged, so the explicit reset is what empties the field.
    // It comes before the call, which then works on the local runner alone.
    if (suggestion_runner) {
        std::optional<ClaudeRunner> runner = std::move(suggestion_runner);
        suggestion_runner.reset();
        runner->stop_waiting_for_suggestion();
    }
}

// Without a session id there is no key to save under, so earlier choices stay in memory until the
// Initialized event sets the id and calls this again. Unset options are left out of the object,
// and the whole object replaces the previous one.
void Estado::save_options() {
    if (!session_id || options_locked || !dependencias->prefs) return;
    json opciones = json::object();
    opciones["web"] = web;
    if (light) opciones["light"] = true;
    if (effort) opciones["effort"] = *effort;
    if (model) opciones["model"] = *model;
    if (mode) opciones["mode"] = *mode;
    if (!helpers.empty()) opciones["helpers"] = helpers;
    if (helpers_pending) opciones["helpersPending"] = true;
    dependencias->prefs->set("options." + *session_id, opciones);
}

void Estado::set_model(std::optional<std::string> alias) {
    model = std::move(alias);
    save_options();
}

// With no agent the key is removed, otherwise a choice saved earlier for this session would
// survive.
void Estado::save_agent(const std::string& session) {
    if (!dependencias->prefs) return;
    const std::string key = "agent." + session;
    if (agent)
        dependencias->prefs->set_string(key, *agent);
    else
        dependencias->prefs->remove(key);
}

// Empty means unknown: either the model has not been reported yet or no window is recorded for it.
std::optional<uint64_t> Estado::context_window() const {
    if (!model_id || context_windows.empty()) return std::nullopt;
    auto it = context_windows.find(*model_id);
    if (it == context_windows.end()) return std::nullopt;
    return it->second;
}

lumvane::base::Expected<std::optional<fs::path>, std::error_code> Estado::locate_session_file(
    const fs::path& projects, const std::string& session_id) {
    // An id such as "../x" would reach outside the project folders.
    if (!trabajo::temporales::is_safe_id(session_id)) return std::optional<fs::path>{};
    // Failing to open the projects folder is returned as an error, while a failure during the walk
    // ends the search as "not found".
    std::error_code ec;
    fs::directory_iterator it(projects, ec);
    if (ec) return lumvane::base::unexpected(ec);
    for (fs::directory_iterator fin; it != fin; it.increment(ec)) {
        if (ec) break;
        fs::path candidato = it->path() / (session_id + ".jsonl");
        // The link is not followed, so a transcript that is a dangling symlink still counts as
        // found.
        std::error_code ec_meta;
        (void)fs::symlink_status(candidato, ec_meta);
        if (!ec_meta) return std::optional<fs::path>(candidato);
    }
    return std::optional<fs::path>{};
}

// Judges by the transcript's last write: a recent one that this program's own runs don't explain
// means another process is using the session. Whenever the file or its time can't be read, the
// answer is false, so sending is not blocked.
bool Estado::session_in_use_elsewhere() {
    if (own_processes != 0) return false;
    // The path found is kept in the state, so later calls skip the folder search.
    if (!transcript_path) {
        if (!session_id) return false;
        auto hallado = locate_session_file(dependencias->projects, *session_id);
        if (hallado) transcript_path = *hallado;
        if (!transcript_path) return false;
    }
    std::error_code ec;
    fs::file_time_type cambio = fs::last_write_time(*transcript_path, ec);
    if (ec) return false;
    const auto modificado = std::chrono::file_clock::to_sys(cambio);
    if (session_id) {
        // A write no later than the end of our own last run is ours. If that run ended at 12:00:05
        // and the file changed at 12:00:04, the session is free.
        std::optional<Instante> fin = dependencias->own_run_ends.get(*session_id);
        if (fin && *fin >= modificado) return false;
    }
    const auto ahora = std::chrono::system_clock::now();
    // A time ahead of the clock comes from clock skew; counting it as in use
    // would refuse every send of the chat for good.
    if (modificado > ahora) return false;
    return ahora - modificado < in_use_window;
}

// Rebuilds the entries of subagents from their recorded runs, in the order their tool calls appear
// in the chat. Runs without a matching Agent or Task item are left out.
void Estado::sync_subagents() {
    std::vector<std::string> ids;
    for (const ChatItem& item : items) {
        const auto* tool = std::get_if<cc_store::item::Tool>(&item.variant());
        if (!tool || (tool->name != "Agent" && tool->name != "Task")) continue;
        if (subagent_runs.contains(tool->id)) ids.push_back(tool->id);
    }
    const Instante ahora = std::chrono::system_clock::now();
    for (const std::string& id : ids) {
        const cc_store::subagentes::SubagentRun& run = subagent_runs.at(id);
        tipos::SessionAgent agente;
        agente.id = run.tool_use_id;
        agente.kind = run.agent_type;
        agente.description = run.description;
        agente.prompt = run.prompt;
        agente.tool_uses = static_cast<int64_t>(run.tool_count);
        agente.tokens = run.tokens;
        agente.duration_ms = run.duration_ms;
        // An unfinished run counts as running only while its record keeps changing: with no
        // modification time, or one older than subagent_limit, it is shown as failed.
        if (run.finished)
            agente.status = tipos::SessionAgentStatus::Done;
        else if (!run.modified || ahora - *run.modified > subagent_limit)
            agente.status = tipos::SessionAgentStatus::Failed;
        else
            agente.status = tipos::SessionAgentStatus::Running;
        agente.summary = run.last_text;
        if (!agente.summary && agente.status == tipos::SessionAgentStatus::Failed)
            agente.summary = "Se interrumpió antes de terminar.";
        for (const cc_store::subagentes::Step& paso : run.steps)
            agente.steps.push_back({paso.id, paso.name, paso.summary,
                                    paso.is_error ? tipos::SessionAgentStepState::Failed
                                                  : tipos::SessionAgentStepState::Ok});
        if (!run.steps.empty()) agente.last_tool = run.steps.back().name;
        agente.updated_at = run.modified.value_or(ahora);

        auto it = std::find_if(subagents.begin(), subagents.end(),
                               [&](const tipos::SessionAgent& a) { return a.id == agente.id; });
        if (it == subagents.end()) {
            // Marks the entry as built from the record, which is what allows later syncs to
            // overwrite it.
            file_subagent_ids.insert(agente.id);
            subagents.push_back(std::move(agente));
        } else if (file_subagent_ids.contains(agente.id)) {
            *it = std::move(agente);
        }
        // Otherwise the running turn made it: its entry stays.
    }
}

// Hands a message to the run in progress. The draft attachments are cleared only after the runner
// accepts it, so a refusal leaves them ready for another try.
void Estado::send_while_running(const std::string& text) {
    if (!runner || !project_dir) return;
    ClaudeRunner proceso = *runner;
    std::vector<fs::path> adjuntos =
        envio::importar_si_chat(*project_dir, draft_attachments, chats_root);
    std::string prompt = ChatModel::full_prompt(text, adjuntos);
    if (!proceso.send_message(prompt)) {
        show_switch_notice("Claude está terminando: espera a que acabe para enviar el mensaje.");
        return;
    }
    draft_attachments.clear();
    std::string id = nuevo_id();
    items.push_back(cc_store::item::User{id, text});
    if (!adjuntos.empty()) attachments_by_item[id] = adjuntos;
    // The item shows only the typed text, while the queue keeps the full prompt with its
    // attachments, because eco in the event loop finds the entry by comparing that exact prompt
    // with the echoed text.
    queued.push_back(MensajeEnEspera{std::move(prompt), id});
    prompt_suggestion.reset();
}

}  // namespace engine::chat::modelo
