// The end of a turn: the text streamed since the last complete reply is kept,
// subagents, background shells and waiting messages are settled, prompts are
// dropped, and the assistant process is kept or released.

#include <algorithm>

#include "base/text.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

namespace {

// Closes a turn in two changes of the state: one adds the leftover text as a reply, the next
// settles everything still open. With mid_stream the run lives on, so backgrounded agents, shells
// and messages the runner still holds are left alone. Otherwise all of it is closed and the runner
// moves to kept_run. The turn_finished hook fires last, and only if the chat was running.
constexpr std::string_view kSinSeguir =
    "Se dejó de seguir al cerrarse la respuesta de Claude; puede que siga en marcha.";

// Messages the program never took up go back to the composer, in the order
// the runner lists them.
void devolver_descartados(Estado& e, const ClaudeRunner& runner) {
    std::vector<std::string> textos;
    for (const std::string& descartado : runner.take_discarded()) {
        // Matched by text, so equal messages are taken in queue order. The entry is moved out
        // before the erase, because the id is still needed below.
        auto q = std::find_if(e.queued.begin(), e.queued.end(),
                              [&](const MensajeEnEspera& m) { return m.prompt == descartado; });
        if (q == e.queued.end()) continue;
        MensajeEnEspera mensaje = std::move(*q);
        e.queued.erase(q);
        if (!mensaje.item_id) continue;
        const std::string& id = *mensaje.item_id;
        std::optional<std::string> texto;
        for (const ChatItem& i : e.items) {
            if (i.id() != id) continue;
            if (const auto* u = std::get_if<cc_store::item::User>(&i.variant())) {
                texto = u->text;
                break;
            }
        }
        // The row goes only after its text has been copied; its attachments and date are keyed by
        // the same id and go too.
        std::erase_if(e.items, [&](const ChatItem& i) { return i.id() == id; });
        std::vector<fs::path> adjuntos;
        if (auto a = e.attachments_by_item.find(id); a != e.attachments_by_item.end()) {
            adjuntos = std::move(a->second);
            e.attachments_by_item.erase(a);
        }
        e.item_dates.erase(id);
        if (texto) textos.push_back(std::move(*texto));
        // A file already attached to the draft isn't added twice.
        for (fs::path& p : adjuntos)
            if (std::find(e.draft_attachments.begin(), e.draft_attachments.end(), p) ==
                e.draft_attachments.end())
                e.draft_attachments.push_back(std::move(p));
    }
    if (textos.empty()) return;
    // What the user was writing goes last: returned "a" and "b" with a draft "c" become "a", "b",
    // "c", separated by blank lines. A draft of only spaces is dropped.
    if (!lumvane::base::trim(e.draft_text).empty()) textos.push_back(e.draft_text);
    std::string junto;
    for (size_t i = 0; i < textos.size(); ++i) {
        if (i > 0) junto += "\n\n";
        junto += textos[i];
    }
    e.draft_text = std::move(junto);
}

// Returns whether the chat was running on entry, which has to be read before set_running(false)
// below.
bool cerrar(Estado& e, bool mid_stream) {
    const bool corria = e.running;
    const auto ahora = std::chrono::system_clock::now();
    for (tipos::SessionAgent& a : e.subagents) {
        if (a.status != tipos::SessionAgentStatus::Running) continue;
        // When the run only waits, backgrounded agents are still working; any other agent without
        // a result by now counts as failed.
        if (mid_stream && e.backgrounded_agents.contains(a.id)) continue;
        a.status = tipos::SessionAgentStatus::Failed;
    }
    if (mid_stream) {
        e.streaming_text.clear();
        e.streamed_tokens = 0;
        if (e.runner) {
            const ClaudeRunner& r = *e.runner;
            // Keeps only the messages the runner still has in its queue.
            std::erase_if(e.queued,
                          [&](const MensajeEnEspera& m) { return !r.is_queued(m.prompt); });
        } else {
            e.queued.clear();
        }
    } else {
        for (tipos::SessionShell& s : e.shells)
            if (s.state == tipos::SessionShell::kRunning)
                s.end(tipos::SessionShell::kUnfollowed, std::string(kSinSeguir), ahora);
        e.backgrounded_agents.clear();
        e.streaming_text.clear();
        e.streamed_tokens = 0;
        // Must come before the queue is cleared, since discarded messages are found by looking
        // them up there.
        if (e.runner) devolver_descartados(e, *e.runner);
        e.queued.clear();
    }
    e.permission_prompts.clear();
    e.pending_question.reset();
    e.activity_hint = 255;
    e.set_running(false);

    if (mid_stream) {
        // This flag lets the event loop set the chat running again at the next sign of work. It
        // stays false if the runner is gone or isn't waiting.
        e.continuing = e.runner && e.runner->is_waiting();
    } else {
        if (e.runner) {
            // Moved out and reset first, so the state no longer has an active runner by the time
            // the process is stored as kept.
            ClaudeRunner r = std::move(*e.runner);
            e.runner.reset();
            // The suggestion's runner keeps its input open until the suggestion
            // comes.
            if (!(e.suggestion_runner && e.suggestion_runner->interno() == r.interno()))
                r.stop_waiting_for_suggestion();
            e.kept_run.emplace(std::move(r), e.session_id);
        } else {
            e.kept_run.reset();
        }
        e.process_permission_mode.reset();
        e.process_model.reset();
        e.continuing = false;
    }
    // Recorded for both kinds of end, so a run that waits and then finishes updates the time
    // twice.
    if (e.session_id) e.dependencias->own_run_ends.set(*e.session_id, ahora);
    return corria;
}

// If the stream closes after a wait with no new work, the chat is no longer running, so the hook
// doesn't fire a second time for the same turn.
rt::Async<void> terminar(ChatModel modelo, std::string text, bool mid_stream) {
    modelo.con([&](Estado& e) {
        if (text.empty()) return;
        std::string id = nuevo_id();
        e.items.push_back(cc_store::item::Assistant{id, std::move(text)});
        e.item_dates_now(id);
    });
    const bool corria = modelo.con([&](Estado& e) { return cerrar(e, mid_stream); });
    if (corria) modelo.ganchos().turn_finished();
    co_return;
}

}  // namespace

// The model is copied into the coroutine, so the end of the turn doesn't depend on the caller's
// object staying alive.
rt::Async<void> ChatModel::finish_turn(std::string text, bool mid_stream) const {
    return terminar(*this, std::move(text), mid_stream);
}

}  // namespace engine::chat::modelo
