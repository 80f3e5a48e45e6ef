// The deferred effects of a chat's changes, and the loads they share with the
// opening of a chat: re-reading the items from the session's transcript and
// reloading its subagents.

#include "assistant/transcripts/subagentes.h"
#include "assistant/chat/lectura.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

namespace {

// Holds the chat only weakly while it sleeps, so a pending removal doesn't keep a closed chat
// alive. The generation taken with the effect is compared on waking: if it was 3 and the state now
// says 4, the notice on show is a later one and stays.
rt::Async<void> quitar_aviso(WeakChatModel debil, uint64_t generation, Duracion delay) {
    co_await rt::sleep(delay);
    std::optional<ChatModel> modelo = debil.lock();
    if (!modelo) co_return;
    modelo->con([generation](Estado& e) {
        if (e.notice_generation == generation) e.notice.reset();
    });
}

// Takes the model by value because the spawned task outlives the call that started it; the copy
// lives in the coroutine until the resync ends.
rt::Async<void> releer(ChatModel modelo) {
    co_await modelo.resync_from_transcript();
}

// What the read hands back to the coroutine, gathered without touching the chat's state.
struct Cargado {
    std::vector<ChatItem> items;
    std::map<std::string, UtcTime> dates;
};

// Gives nothing when no read result is usable, and otherwise the handler's own answer. A caller
// can thus tell "not loaded" from "loaded, but the handler declined".
rt::Async<std::optional<bool>> cargar(ChatModel modelo, std::optional<rt::Handle> runtime,
                                      std::shared_ptr<Lector> lector, size_t limit,
                                      ChatModel::Manejador handler,
                                      ChatModel::SiFallaLaLectura si_falla) {
    if (!runtime) co_return std::nullopt;
    auto carga = Lector::load(
        lector, *runtime,
        [limit, si_falla](cc_store::lector::TranscriptReader& reader) -> std::optional<Cargado> {
            auto leidos = reader.load_latest(limit);
            // A failed read either ends here with the handler never called, or goes on as an empty
            // list with whatever dates the reader has, depending on si_falla.
            if (!leidos) {
                if (si_falla == ChatModel::SiFallaLaLectura::NadaCambia) return std::nullopt;
                return Cargado{{}, reader.dates()};
            }
            std::vector<ChatItem> items = std::move(*leidos);
            // The reader may return more than was asked for. The excess goes from the front, so 53
            // items with a limit of 50 lose the first 3.
            if (items.size() > limit)
                items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
            return Cargado{std::move(items), reader.dates()};
        });
    std::optional<std::optional<Cargado>> resultado = co_await std::move(carga);
    if (!resultado || !*resultado) co_return std::nullopt;
    Cargado cargado = std::move(**resultado);
    // Dates go in before the handler runs, since a handler may move them to other ids, as the one
    // in resincronizar does. They stay merged even if it then returns false.
    modelo.con([&](Estado& e) {
        for (auto& [id, fecha] : cargado.dates) e.item_dates.insert_or_assign(id, fecha);
    });
    co_return modelo.con([&](Estado& e) { return handler(e, std::move(cargado.items)); });
}

// Replaces the chat's whole set of runs. Without a runtime, or when the read throws, the set ends
// up empty and sync_subagents is not called.
rt::Async<void> recargar_subagentes(ChatModel modelo, std::optional<rt::Handle> runtime,
                                    fs::path transcript) {
    std::map<std::string, cc_store::subagentes::SubagentRun> runs;
    if (runtime) {
        try {
            auto lectura = runtime->spawn_blocking([transcript] {
                std::map<std::string, cc_store::subagentes::SubagentRun> leidos;
                for (const fs::path& meta :
                     cc_store::subagentes::metas_en(cc_store::subagentes::folder_of(transcript)))
                    if (auto run = cc_store::subagentes::parse(meta))
                        leidos.insert_or_assign(run->tool_use_id, std::move(*run));
                return leidos;
            });
            runs = co_await std::move(lectura);
        } catch (...) {
            runs.clear();
        }
    }
    modelo.con([&](Estado& e) {
        e.subagent_runs = std::move(runs);
        if (!e.subagent_runs.empty()) e.sync_subagents();
    });
}

// Snapshot of the state taken before the read; the handler checks the session against it once the
// read is over.
struct InicioRelectura {
    std::string session_id;
    fs::path path;
    size_t limit = 0;
};

rt::Async<void> resincronizar(ChatModel modelo) {
    std::optional<InicioRelectura> inicio =
        modelo.leer([](const Estado& e) -> std::optional<InicioRelectura> {
            if (e.running || !e.session_id) return std::nullopt;
            fs::path path;
            if (e.transcript_path) {
                path = *e.transcript_path;
            } else {
                auto hallado = Estado::locate_session_file(e.dependencias->projects, *e.session_id);
                if (!hallado || !*hallado) return std::nullopt;
                path = **hallado;
            }
            // Asks for as many items as the chat shows, with a floor of 50: 12 items give 50, 80
            // give 80, so a long chat isn't shortened.
            return InicioRelectura{*e.session_id, path, std::max<size_t>(e.items.size(), 50)};
        });
    if (!inicio) co_return;

    std::shared_ptr<Lector> lector = Lector::nuevo(inicio->path);
    ChatModel::Manejador handler = [inicio = *inicio, lector](Estado& e,
                                                              std::vector<ChatItem> leidos) {
        // The read is asynchronous, so a turn may have started or the session changed since the
        // snapshot; either way the items read no longer apply.
        if (e.running || e.session_id != inicio.session_id) return false;
        // The same last assistant text counts as nothing new, and the current items, path and
        // reader stay as they are.
        if (lectura::last_assistant_text(leidos) == lectura::last_assistant_text(e.items))
            return false;
        e.transcript_path = inicio.path;
        e.reader = lector;
        auto [nuevos, ids] = cc_store::item::reconcile(e.items, std::move(leidos));
        // Where an item keeps the id it already had, what was stored under the read id moves to
        // it. The read date replaces the kept one, but attachments already under the kept id win.
        for (const auto& [leido, guardado] : ids) {
            if (leido == guardado) continue;
            if (auto f = e.item_dates.extract(leido))
                e.item_dates.insert_or_assign(guardado, f.mapped());
            if (auto a = e.attachments_by_item.extract(leido))
                if (!e.attachments_by_item.contains(guardado))
                    e.attachments_by_item.emplace(guardado, std::move(a.mapped()));
        }
        e.items = std::move(nuevos);
        return true;
    };
    auto carga = modelo.load_items(lector, inicio->limit, std::move(handler));
    std::optional<bool> cambio = co_await std::move(carga);
    // Subagents are reloaded only after the handler has replaced the items; a failed load and a
    // declined one both stop here.
    if (!cambio || !*cambio) co_return;
    auto recarga = modelo.reload_subagents(inicio->path);
    co_await std::move(recarga);
}

}  // namespace

// Starts each effect as its own task and returns without waiting. With no runtime the effects are
// dropped.
void ChatModel::aplicar(std::vector<Efecto> efectos) const {
    if (efectos.empty()) return;
    std::optional<rt::Handle> runtime = runtime_o_actual();
    if (!runtime) return;
    for (Efecto& efecto : efectos) {
        if (const auto* q = std::get_if<QuitarAviso>(&efecto))
            runtime->spawn(quitar_aviso(weak(), q->generation, q->delay));
        else
            runtime->spawn(releer(*this));
    }
}

rt::Async<void> ChatModel::resync_from_transcript() const {
    return resincronizar(*this);
}

// The runtime is looked up at the call and handed to the coroutine, which works on its own copy of
// the model and not on this object.
rt::Async<std::optional<bool>> ChatModel::load_items(std::shared_ptr<Lector> lector, size_t limit,
                                                     Manejador handler,
                                                     SiFallaLaLectura si_falla) const {
    return cargar(*this, runtime_o_actual(), std::move(lector), limit, std::move(handler),
                  si_falla);
}

rt::Async<void> ChatModel::reload_subagents(fs::path transcript) const {
    return recargar_subagentes(*this, runtime_o_actual(), std::move(transcript));
}

}  // namespace engine::chat::modelo
