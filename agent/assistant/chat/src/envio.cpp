// Sending a message: the start decision, the live process of the chat, the
// waits for a finishing runner and for the previous process, the refusals and
// the start of a new turn.

#include "assistant/chat/envio.h"

#include <algorithm>

#include "base/text.h"
#include "assistant/transcripts/rutas.h"
#include "assistant/chat/modelo.h"
#include "modo_de_ajustes.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;
using envio::Envio;
using envio::Mensaje;

namespace {

constexpr int kEsperas = 100;

constexpr std::string_view kTope =
    "Ya hay varias respuestas en marcha a la vez, que es el máximo. Espera a que termine "
    "alguna, o detén una, para enviar.";
constexpr std::string_view kTerminando =
    "Claude está terminando: espera a que acabe para enviar el mensaje.";
constexpr std::string_view kAnteriorAbierta =
    "La respuesta anterior de Claude en este chat aún no se ha cerrado (puede que siga con "
    "tareas en segundo plano): espera a que acabe para enviar el mensaje.";
constexpr std::string_view kArrancando =
    "Claude aún está arrancando en este chat: espera un momento para enviar el mensaje.";
constexpr std::string_view kEnOtroProceso =
    "Esta conversación está abierta en otro proceso de Claude: espera a que termine para "
    "enviar el mensaje.";

std::string recortado(std::string_view s) {
    return std::string(lumvane::base::trim(s));
}

bool es_composer(const Envio& envio) {
    return !envio.comando && !envio.otro_sitio;
}

// The composer's message with what a turn end gave back in front: its text,
// a blank line, the new text; its attachments first, without repeats.
Mensaje con_lo_devuelto(const Estado& e, const Mensaje& nuevo) {
    Mensaje m;
    const bool hay_previo = !lumvane::base::trim(e.draft_text).empty();
    m.text = recortado(hay_previo ? e.draft_text + "\n\n" + nuevo.text : nuevo.text);
    m.attachments = e.draft_attachments;
    for (const fs::path& p : nuevo.attachments)
        if (std::find(m.attachments.begin(), m.attachments.end(), p) == m.attachments.end())
            m.attachments.push_back(p);
    return m;
}

// The text and attachments a send carries at the moment it is admitted.
Mensaje a_enviar(const Estado& e, const Envio& envio, const Mensaje& nuevo) {
    if (envio.comando) return Mensaje{recortado(*envio.comando), {}};
    return con_lo_devuelto(e, nuevo);
}

// Writes a composer message into the running turn; the composer keeps what a
// turn end gave back when the program refuses it.
void escribir_en_el_turno(Estado& e, const Mensaje& m) {
    std::vector<fs::path> devueltos = std::move(e.draft_attachments);
    e.draft_attachments = m.attachments;
    const size_t antes = e.queued.size();
    e.send_while_running(m.text);
    if (e.queued.size() > antes) {
        // The echo moves the date to the id the program gives the message.
        if (e.queued.back().item_id) e.item_dates_now(*e.queued.back().item_id);
        e.draft_text.clear();
        e.draft_attachments.clear();
    } else {
        e.draft_attachments = std::move(devueltos);
    }
}

// Shows the user's message, with its attachments, as the chat's newest item
// and empties the composer; gives the item's id.
std::string mostrar_mensaje(Estado& e, const Mensaje& m, const std::vector<fs::path>& adjuntos) {
    e.draft_text.clear();
    e.draft_attachments.clear();
    std::string id = nuevo_id();
    e.items.push_back(cc_store::item::User{id, m.text});
    e.item_dates_now(id);
    if (!adjuntos.empty()) e.attachments_by_item[id] = adjuntos;
    return id;
}

// Hands a message to the chat's own live process. True when the send is
// settled (written, refused with a notice, or nothing to do); false when the
// process no longer takes messages.
bool entregar_en_proceso(Estado& e, const Envio& envio, const Mensaje& nuevo, bool puede,
                         const ClaudeRunner& proceso) {
    const Mensaje m = a_enviar(e, envio, nuevo);
    if (m.text.empty() || e.running) return true;
    if (!puede) {
        e.show_switch_notice(std::string(kTope));
        return true;
    }
    e.error.reset();
    std::vector<fs::path> adjuntos = m.attachments;
    if (e.project_dir) adjuntos = envio::importar_si_chat(*e.project_dir, adjuntos, e.chats_root);
    const std::string prompt = ChatModel::full_prompt(m.text, adjuntos);

    if (proceso.accepts_messages()) {
        if (e.model != e.process_model) {
            proceso.set_model(e.model);
            e.process_model = e.model;
        }
        // Never into or out of bypassPermissions: that mode is only ever chosen
        // at the start of a run.
        if (e.mode && e.process_permission_mode != e.mode &&
            e.process_permission_mode != "bypassPermissions" && *e.mode != "bypassPermissions") {
            proceso.set_permission_mode(*e.mode);
            e.process_permission_mode = e.mode;
        }
    }
    if (!proceso.send_message(prompt)) return false;

    if (!envio.comando) {
        e.queued.push_back(MensajeEnEspera{prompt, mostrar_mensaje(e, m, adjuntos)});
    } else {
        e.queued.push_back(MensajeEnEspera{prompt, std::nullopt});
    }
    e.turn_text = m.text;
    e.stop_requested = false;
    e.continuing = false;
    e.set_running(true);
    e.run_started = std::chrono::system_clock::now();
    e.end_of_task_done = false;
    e.end_of_task_tools.clear();
    e.clear_prompt_suggestion();
    return true;
}

// The chat's previous own process is still closing.
bool anterior_abierta(const Estado& e) {
    return !e.runner && e.kept_run && e.kept_run->second == e.session_id &&
           e.kept_run->first.is_running();
}

// Starts the turn inside the decision's locked section.
envio::Paso empezar_turno(Estado& e, const Envio& envio, const Mensaje& nuevo,
                          const std::optional<fs::path>& leida_para,
                          const std::optional<std::string>& modo_leido) {
    e.error.reset();
    e.failed_text.reset();
    const Mensaje m = a_enviar(e, envio, nuevo);
    ClaudeRunner runner = e.dependencias->new_runner();

    fs::path carpeta;
    bool creada = false;
    if (e.project_dir) {
        carpeta = *e.project_dir;
    } else {
        auto nueva = cc_store::rutas::chat_workspace::create(e.chats_root, m.text,
                                                             std::chrono::system_clock::now());
        if (!nueva) {
            e.error = nueva.error().message();
            return envio::Nada{};
        }
        carpeta = *nueva;
        e.project_dir = carpeta;
        e.needs_workspace = false;
        creada = true;
    }

    std::vector<fs::path> adjuntos = envio.comando ? std::vector<fs::path>{} : m.attachments;
    adjuntos = envio::importar_si_chat(carpeta, adjuntos, e.chats_root);

    if (!envio.comando) mostrar_mensaje(e, m, adjuntos);

    e.turn_text = m.text;
    e.turn_from_command = envio.comando.has_value();
    e.stop_requested = false;
    e.set_running(true);

    e.runner = runner;
    e.runner_generation += 1;
    e.own_processes += 1;
    e.clear_prompt_suggestion();

    std::optional<std::string> modo;
    if ((leida_para && *leida_para == carpeta) || (!leida_para && creada)) {
        std::optional<std::string> preferencia =
            e.dependencias->prefs ? e.dependencias->prefs->string("permissionMode") : std::nullopt;
        modo = ChatModel::modo_del_turno(e.mode, modo_leido, preferencia, false);
    }
    e.process_permission_mode = modo;
    e.process_mode_unknown = !modo.has_value();
    return envio::Turno{carpeta, std::move(adjuntos), modo, runner};
}

rt::Async<void> esperar(Duracion d) {
    auto espera = rt::sleep(d);
    co_await std::move(espera);
}

// The runner's callbacks hold the chat weakly: a runner never keeps a closed
// chat alive.
void dar_callbacks(const ChatModel& modelo, const ClaudeRunner& runner) {
    WeakChatModel debil = modelo.weak();
    runner.al_salir([debil] {
        if (auto m = debil.lock()) m->own_process_exited();
    });
    runner.al_cambiar([debil] {
        if (auto m = debil.lock()) m->con([](Estado&) {});
    });
}

rt::Async<void> ruta_normal(ChatModel modelo, Envio envio, Mensaje nuevo, Ganchos ganchos);

rt::Async<void> enviar(ChatModel modelo, Envio envio, Mensaje nuevo) {
    Ganchos ganchos = modelo.ganchos();
    const std::string propio = recortado(envio.comando ? *envio.comando : nuevo.text);

    envio::Inicio inicio = modelo.con([&](Estado& e) -> envio::Inicio {
        const bool con_runner = e.runner.has_value();
        const bool persistente = con_runner && e.runner->is_persistent();
        const bool vivo = con_runner && (persistente || e.continuing);
        if (propio == "/clear" && es_composer(envio) && !e.running && !vivo) {
            e.draft_text.clear();
            return envio::Clear{e.session_id};
        }
        if (es_composer(envio) && e.running && con_runner) {
            Mensaje m = a_enviar(e, envio, nuevo);
            if (!m.text.empty()) {
                escribir_en_el_turno(e, m);
                return envio::Hecho{};
            }
        }
        if (vivo) return envio::PorProcesoVivo{*e.runner};
        return envio::Normal{};
    });

    if (std::holds_alternative<envio::Hecho>(inicio)) co_return;
    if (std::holds_alternative<envio::Clear>(inicio)) {
        auto apertura = modelo.open(std::nullopt, modelo.project_dir());
        co_await std::move(apertura);
        co_return;
    }
    if (auto* vivo = std::get_if<envio::PorProcesoVivo>(&inicio)) {
        const bool puede = ganchos.may_start_turn();
        const ClaudeRunner proceso = vivo->runner;
        const bool hecho = modelo.con(
            [&](Estado& e) { return entregar_en_proceso(e, envio, nuevo, puede, proceso); });
        if (hecho || proceso.is_persistent()) co_return;
        auto [generacion, pausa] = modelo.leer([](const Estado& e) {
            return std::pair{e.runner_generation, e.wait_poll};
        });
        for (int i = 0; i < kEsperas; ++i) {
            const bool sigue = modelo.leer([&](const Estado& e) {
                return e.runner.has_value() && e.runner_generation == generacion;
            });
            if (!sigue) break;
            auto espera = esperar(pausa);
            co_await std::move(espera);
        }
        if (modelo.leer([](const Estado& e) { return e.runner.has_value(); })) {
            modelo.show_switch_notice(std::string(kTerminando));
            co_return;
        }
    }
    auto normal = ruta_normal(modelo, std::move(envio), std::move(nuevo), std::move(ganchos));
    co_await std::move(normal);
}

rt::Async<void> ruta_normal(ChatModel modelo, Envio envio, Mensaje nuevo, Ganchos ganchos) {
    // 1. Nothing to send, or a turn already runs: a composer message goes into
    // that turn rather than being dropped.
    const bool sigue = modelo.con([&](Estado& e) {
        const Mensaje m = a_enviar(e, envio, nuevo);
        if (e.running) {
            if (es_composer(envio) && e.runner && !m.text.empty()) escribir_en_el_turno(e, m);
            return false;
        }
        return !m.text.empty() && (e.project_dir || e.needs_workspace);
    });
    if (!sigue) co_return;

    // 2. The previous process of the chat closes first.
    const Duracion pausa = modelo.leer([](const Estado& e) { return e.wait_poll; });
    const bool abierta = modelo.con([](Estado& e) {
        if (!anterior_abierta(e)) return false;
        e.clear_prompt_suggestion();
        e.kept_run->first.stop_waiting_for_suggestion();
        return true;
    });
    if (abierta) {
        bool cerrada = false;
        for (int i = 0; i < kEsperas; ++i) {
            if (!modelo.leer([](const Estado& e) { return anterior_abierta(e); })) {
                cerrada = true;
                break;
            }
            auto espera = esperar(pausa);
            co_await std::move(espera);
        }
        if (!cerrada) {
            modelo.show_switch_notice(std::string(kAnteriorAbierta));
            co_return;
        }
    }

    // 3. and 4.
    const bool puede = ganchos.may_start_turn();
    const std::optional<fs::path> carpeta = modelo.project_dir();
    auto lectura = leer_modo(modelo, carpeta);
    const std::optional<std::string> modo_leido = co_await std::move(lectura);

    // 5. The decision.
    envio::Paso paso = modelo.con([&](Estado& e) -> envio::Paso {
        if (!puede) {
            e.show_switch_notice(std::string(kTope));
            return envio::Nada{};
        }
        if (!envio.otro_sitio && e.session_in_use_elsewhere()) {
            e.show_switch_notice(std::string(kEnOtroProceso));
            return envio::Nada{};
        }
        if (e.runner) {
            // Another send started a turn meanwhile: this message joins it.
            const Mensaje m = a_enviar(e, envio, nuevo);
            if (e.running && es_composer(envio) && !m.text.empty())
                escribir_en_el_turno(e, m);
            else
                e.show_switch_notice(std::string(kArrancando));
            return envio::Nada{};
        }
        return empezar_turno(e, envio, nuevo, carpeta, modo_leido);
    });
    auto* turno = std::get_if<envio::Turno>(&paso);
    if (!turno) co_return;

    dar_callbacks(modelo, turno->runner);
    const std::string texto = modelo.leer([](const Estado& e) { return e.turn_text; });
    auto corrida = modelo.run(turno->folder, std::move(turno->attachments), texto, turno->mode,
                              std::move(envio), turno->runner, std::move(ganchos));
    co_await std::move(corrida);
}

}  // namespace

rt::Async<void> ChatModel::send_with(Envio envio, Mensaje mensaje) const {
    return enviar(*this, std::move(envio), std::move(mensaje));
}

rt::Async<void> ChatModel::compact() const {
    return enviar(*this, Envio{std::string("/compact"), false}, Mensaje{});
}

}  // namespace engine::chat::modelo
