// Opening a conversation in a chat: a session of the assistant's list, or a
// blank one. The only place where a chat's conversation changes.

#include <array>

#include "base/text.h"
#include "assistant/transcripts/context_usage.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kAlias = {"opus", "sonnet", "haiku", "fable"};

// What decidir settled and abrir must still act on. The default value means the switch was
// refused; lector stays null for a blank chat.
struct Decision {
    bool abre = false;
    bool temporal_dejada = false;
    std::shared_ptr<Lector> lector;
};

// A key that is missing or holds another type gives nothing, so a damaged saved option counts as
// one never set.
std::optional<std::string> texto_de(const json& opciones, const char* clave) {
    auto it = opciones.find(clave);
    if (it == opciones.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool booleano_de(const json& opciones, const char* clave, bool por_defecto) {
    auto it = opciones.find(clave);
    if (it == opciones.end() || !it->is_boolean()) return por_defecto;
    return it->get<bool>();
}

// Overwrites every option it handles, so a session with nothing saved gets the defaults (web on,
// light off, the rest empty) and not the previous chat's choices.
void restaurar_opciones(Estado& e, const std::optional<json>& guardadas) {
    const json opciones = guardadas && guardadas->is_object() ? *guardadas : json::object();
    e.web = booleano_de(opciones, "web", true);
    e.light = booleano_de(opciones, "light", false);
    e.effort = texto_de(opciones, "effort");
    e.mode = texto_de(opciones, "mode");
    e.helpers.clear();
    if (auto it = opciones.find("helpers"); it != opciones.end() && it->is_array()) {
        for (const json& h : *it) {
            // The helper list is taken whole or not at all: one entry that is not text empties it.
            if (!h.is_string()) {
                e.helpers.clear();
                break;
            }
            e.helpers.push_back(h.get<std::string>());
        }
    }
    e.helpers_pending = booleano_de(opciones, "helpersPending", false);
    e.model = texto_de(opciones, "model");
}

// Everything that belonged to the conversation the chat leaves.
void vaciar_conversacion(Estado& e) {
    e.items.clear();
    e.items_generation += 1;
    e.subagents.clear();
    e.shells.clear();
    e.subagent_runs.clear();
    e.file_subagent_ids.clear();
    e.backgrounded_agents.clear();
    e.context_tokens.reset();
    e.model_id.reset();
    e.attachments_by_item.clear();
    e.item_dates.clear();
    e.error.reset();
    // What was allowed in one conversation must not carry over into the next.
    e.allowed_scopes.clear();
    e.end_of_task_done = false;
    e.end_of_task_tools.clear();
    e.failed_text.reset();
}

// Refusals come first and return an empty Decision before any conversation state changes. After
// them the order matters: the purge and the draft still need the old session_id, which is only
// replaced near the end.
Decision decidir(Estado& e, const std::optional<cc_store::indice::SessionSummary>& summary,
                 const std::optional<fs::path>& folder) {
    const std::optional<std::string> destino =
        summary ? std::optional<std::string>(summary->id) : std::nullopt;
    // A blank destination never counts as the same conversation, so asking for a new chat during a
    // run gets the notice, while picking the open session again is refused silently.
    const bool misma = destino && e.session_id && *destino == *e.session_id;
    if (e.running) {
        if (!misma)
            e.show_switch_notice(
                "Claude está respondiendo en este chat. Espera a que termine, o pulsa Detener, "
                "para cambiar.");
        return {};
    }
    // No notice here: the false that abrir returns lets a caller such as elegir_principal show its
    // own.
    if (e.continuing && !misma) return {};

    e.clear_prompt_suggestion();
    const Dependencias& deps = *e.dependencias;
    cuenta::preferencias::Defaults& prefs = *deps.prefs;
    const trabajo::temporales::TemporarySessions temporales = deps.temporary_sessions();

    Decision decision;
    decision.abre = true;
    // Only leaving a temporary session deletes it; reopening the same one does not.
    if (e.session_id && !misma && temporales.contains(*e.session_id)) {
        temporales.purge(*e.session_id);
        prefs.remove("options." + *e.session_id);
        prefs.remove("agent." + *e.session_id);
        decision.temporal_dejada = true;
    }

    // The old draft is stored before the new one is fetched. When both keys are equal, as on
    // reopening the same session, the composer gets its own text back.
    const std::string clave_vieja = e.session_id.value_or("");
    if (!e.draft_text.empty() || !e.draft_attachments.empty())
        deps.drafts->store(clave_vieja, {e.draft_text, e.draft_attachments});
    else
        deps.drafts->remove(clave_vieja);
    if (auto borrador = deps.drafts->get(destino.value_or(""))) {
        e.draft_text = std::move(borrador->text);
        e.draft_attachments = std::move(borrador->attachments);
    } else {
        e.draft_text.clear();
        e.draft_attachments.clear();
    }

    // A given folder wins. Without one, a blank chat drops the current folder unless the
    // preference says "last", and a session keeps the folder already set.
    if (folder)
        e.project_dir = *folder;
    else if (!destino && prefs.string("newConversationFolder") != "last")
        e.project_dir.reset();

    vaciar_conversacion(e);

    e.session_id = destino;
    e.transcript_path = summary ? std::optional<fs::path>(summary->path) : std::nullopt;
    e.worktree_name = summary ? summary->worktree : std::nullopt;
    e.worktree = e.worktree_name.has_value();
    e.agent = destino ? prefs.string("agent." + *destino) : std::nullopt;
    restaurar_opciones(e, destino ? prefs.value("options." + *destino) : std::nullopt);
    e.temporary = destino && temporales.contains(*destino);
    // Each opening makes a new reader, even for the same transcript. abrir compares this pointer
    // to tell whether its results are still wanted.
    e.reader = summary ? Lector::nuevo(summary->path) : nullptr;
    decision.lector = e.reader;
    return decision;
}

// The model alias a reported model id names, or the id itself.
std::string alias_de(const std::string& model_id) {
    // The match is a case-insensitive substring search in kAlias order: "Claude-Opus-X" gives
    // "opus", and an id with no alias in it comes back unchanged.
    const std::string minusculas = lumvane::base::to_lower(model_id);
    for (std::string_view alias : kAlias)
        if (minusculas.find(alias) != std::string::npos) return std::string(alias);
    return model_id;
}

// Switches the state in one step, then loads the transcript in several awaited ones. Another open
// can run during those waits, so results are applied only while this call's reader is still the
// current one.
rt::Async<bool> abrir(ChatModel modelo, std::optional<cc_store::indice::SessionSummary> summary,
                      std::optional<fs::path> folder) {
    Decision decision = modelo.con([&](Estado& e) { return decidir(e, summary, folder); });
    if (!decision.abre) co_return false;
    if (decision.temporal_dejada) modelo.ganchos().temporary_session_left();
    // A reader exists only when a summary was given, so past this point summary can be
    // dereferenced.
    if (!decision.lector) co_return true;

    std::shared_ptr<Lector> lector = decision.lector;
    const fs::path transcript = summary->path;
    // The captured shared_ptr keeps the reader alive, so a newer reader can never have the same
    // address and pass the comparison by chance.
    ChatModel::Manejador handler = [lector](Estado& e, std::vector<ChatItem> items) {
        // A later open replaced the reader: its results win.
        if (e.reader != lector) return false;
        e.items = std::move(items);
        return true;
    };
    auto carga =
        modelo.load_items(lector, 50, std::move(handler), ChatModel::SiFallaLaLectura::ListaVacia);
    std::optional<bool> cargado = co_await std::move(carga);
    // Subagents are reloaded only if the items were applied; a superseded or failed load skips
    // them.
    if (cargado && *cargado) {
        auto recarga = modelo.reload_subagents(transcript);
        co_await std::move(recarga);
    }

    std::optional<cc_store::context_usage::Uso> uso;
    if (std::optional<rt::Handle> runtime =
            modelo.runtime() ? modelo.runtime() : rt::Handle::current()) {
        try {
            // Reading the transcript blocks, so it runs on a blocking thread. A failure only
            // leaves the usage unknown; the chat still opens.
            auto lectura = runtime->spawn_blocking(
                [transcript] { return cc_store::context_usage::latest(transcript); });
            uso = co_await std::move(lectura);
        } catch (...) {
            uso.reset();
        }
    }
    modelo.con([&](Estado& e) {
        if (e.reader != lector) return;
        if (uso) {
            // A negative count becomes 0 before the cast, which would otherwise turn it into a
            // huge unsigned number.
            e.context_tokens = static_cast<uint64_t>(std::max<int64_t>(uso->tokens, 0));
            e.model_id = uso->model;
            // The model saved with the session's options wins over the one the transcript reports.
            if (!e.model)
                e.set_model(uso->model ? std::optional(alias_de(*uso->model)) : std::nullopt);
        }
        if (!e.model) e.set_model(std::nullopt);
    });
    // True means the switch was made, even if loading failed or a later open took over.
    co_return true;
}

// A conversation that has a session or items is not given another agent: a blank chat replaces it
// first. During a run the choice is ignored.
rt::Async<void> elegir_principal(ChatModel modelo, std::optional<std::string> agent) {
    auto [corriendo, empezada] = modelo.leer([](const Estado& e) {
        return std::pair{e.running, e.session_id.has_value() || !e.items.empty()};
    });
    if (corriendo) co_return;
    if (empezada) {
        auto apertura = modelo.open(std::nullopt, std::nullopt);
        if (!co_await std::move(apertura)) {
            modelo.show_switch_notice(
                "Este chat sigue abierto esperando a Claude: espera a que termine, o pulsa "
                "Detener, para empezar otro con este especialista.");
            co_return;
        }
    }
    // This must follow the opening, because decidir clears the agent of a blank chat.
    modelo.con([&](Estado& e) {
        e.agent = agent;
        if (e.session_id) e.save_agent(*e.session_id);
    });
}

}  // namespace

rt::Async<bool> ChatModel::open(std::optional<cc_store::indice::SessionSummary> summary,
                                std::optional<fs::path> folder) const {
    return abrir(*this, std::move(summary), std::move(folder));
}

rt::Async<void> ChatModel::choose_principal(std::optional<std::string> agent) const {
    return elegir_principal(*this, std::move(agent));
}

}  // namespace engine::chat::modelo
