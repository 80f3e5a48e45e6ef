// The turn's event loop: each event of the run becomes a change of the chat
// (the reply streaming in, items, prompts, session, usage, background work),
// and the end of the stream ends the turn.

#include <algorithm>
#include <optional>

#include "assistant/cli/ayudas.h"
#include "assistant/account/auth_errors.h"
#include "assistant/chat/actividad/contador.h"
#include "assistant/chat/actividad/fin_de_tarea.h"
#include "assistant/chat/turno.h"

namespace engine::chat::modelo::turno {

namespace fs = std::filesystem;
namespace ev = cc_cli::evento;
namespace item = cc_store::item;
using cc_cli::runner::Item;
using cc_cli::runner::RunnerError;
using cc_cli::runner::RunStream;
using Reloj = std::chrono::steady_clock;

namespace {

// Shown for an expired login whether it surfaces as the process's stderr or as the result text of
// a finished turn.
constexpr std::string_view kCaducada =
    "Tu sesión de Claude ha caducado. Abre una terminal y ejecuta `claude`, luego `/login`.";

// The loop's own state: the reply since the last complete message, the token
// meter and when the streaming text was last published.
struct Bucle {
    // Holds the whole reply so far, not just the latest piece, so a skipped publication loses
    // nothing: the next one carries all the text.
    std::string buffer;
    actividad::contador::TokenMeter meter;
    // Empty until something is published, which lets the first delta out at once.
    std::optional<Reloj::time_point> ultima;
    // Only a starting value; leer replaces it with the chat's stream_throttle.
    Duracion intervalo{100};

    bool toca_publicar() const { return !ultima || Reloj::now() - *ultima >= intervalo; }
};

// Clamps negative counts to 0, since a plain cast would turn -1 into a huge number.
uint64_t sin_signo(int64_t v) {
    return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// The first `n` Unicode scalar values of a UTF-8 text.
std::string primeros(const std::string& s, size_t n) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut can't split
    // one. For "añb" and n = 2 the count reaches 2 at the "ñ", its second byte is skipped, and "b"
    // triggers the cut after 3 bytes.
    size_t vistos = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (vistos == n) return s.substr(0, i);
            ++vistos;
        }
    }
    return s;
}

// Searches from the newest item, where a running tool usually is. The pointer goes into e.items,
// so it must not be used after an item is added or removed.
item::Tool* herramienta(Estado& e, const std::string& id) {
    for (auto it = e.items.rbegin(); it != e.items.rend(); ++it) {
        if (it->id() != id) continue;
        return std::get_if<item::Tool>(&*it);
    }
    return nullptr;
}

void anadir_respuesta(Estado& e, std::string texto) {
    std::string id = nuevo_id();
    e.items.push_back(item::Assistant{id, std::move(texto)});
    e.item_dates_now(id);
}

// The events that show the model at work again. After a turn has ended to wait for background
// tasks, one of these makes manejar start a new run.
bool rearma(const ev::StreamEvent& event) {
    return std::holds_alternative<ev::TextDelta>(event) ||
           std::holds_alternative<ev::ToolInputDelta>(event) ||
           std::holds_alternative<ev::ThinkingDelta>(event) ||
           std::holds_alternative<ev::ToolUse>(event) ||
           std::holds_alternative<ev::PermissionRequest>(event) ||
           std::holds_alternative<ev::UserMessageReceived>(event);
}

// The path a background command's acknowledgement names: "ID: <id>. Output is
// being written to: <path>", kept up to its first ".output".
std::optional<std::string> archivo_de_salida(std::string_view texto) {
    constexpr std::string_view kId = "ID: ";
    constexpr std::string_view kSalida = ". Output is being written to: ";
    size_t desde = 0;
    while ((desde = texto.find(kId, desde)) != std::string_view::npos) {
        size_t i = desde + kId.size();
        // Moves the search past this "ID: " first, so each later `continue` looks for the next one
        // instead of finding the same again.
        desde = i;
        size_t j = i;
        while (j < texto.size()) {
            char c = texto[j];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-')
                ++j;
            else
                break;
        }
        // Needs at least one id character and the exact phrase right after it: "ID: b1. Output is
        // being written to: /tmp/b1.output" passes, "ID: b1 done" does not.
        if (j == i || texto.substr(j, kSalida.size()) != kSalida) continue;
        size_t inicio = j + kSalida.size();
        size_t fin = texto.find_first_of(" \t\r\n\f\v", inicio);
        std::string_view ruta = texto.substr(
            inicio, fin == std::string_view::npos ? std::string_view::npos : fin - inicio);
        size_t marca = ruta.find(".output");
        if (marca == std::string_view::npos) continue;
        // Adds 7 for the length of ".output", so punctuation stuck to the path is dropped:
        // "/tmp/b1.output." gives "/tmp/b1.output".
        return std::string(ruta.substr(0, marca + 7));
    }
    return std::nullopt;
}

// A successful result only acknowledges that the command started, so the shell stays open and just
// learns its output file. Its end comes later with SubagentFinished; an error ends it here.
void resultado_de_shell(Estado& e, const ev::ToolResult& r) {
    auto shell = std::find_if(e.shells.begin(), e.shells.end(),
                              [&](const tipos::SessionShell& s) { return s.id == r.tool_use_id; });
    if (shell == e.shells.end()) return;
    if (r.is_error) {
        shell->end(tipos::SessionShell::kFailed, primeros(r.text, 400),
                   std::chrono::system_clock::now());
        return;
    }
    if (auto ruta = archivo_de_salida(r.text)) shell->output_file = std::move(*ruta);
}

// The pointer goes into e.subagents and is invalid once an entry is added.
tipos::SessionAgent* subagente(Estado& e, const std::string& id) {
    auto it = std::find_if(e.subagents.begin(), e.subagents.end(),
                           [&](const tipos::SessionAgent& a) { return a.id == id; });
    return it == e.subagents.end() ? nullptr : &*it;
}

void resultado_de_subagente(Estado& e, const ev::ToolResult& r) {
    // For an agent moved to the background, a good result is not its end, so its status waits for
    // SubagentFinished. An error does end it.
    if (e.backgrounded_agents.contains(r.tool_use_id) && !r.is_error) return;
    tipos::SessionAgent* a = subagente(e, r.tool_use_id);
    if (!a) return;
    e.backgrounded_agents.erase(r.tool_use_id);
    a->status = r.is_error ? tipos::SessionAgentStatus::Failed : tipos::SessionAgentStatus::Done;
    // A summary already present wins over the raw result text, which is cut to 400 characters.
    if (!a->summary && !r.text.empty()) a->summary = primeros(r.text, 400);
}

// One result may belong to a tool item, a shell and a subagent at once, as all three are found by
// the same tool id. Each step ignores an id it doesn't know.
void resultado(Estado& e, const ev::ToolResult& r) {
    std::vector<std::string> imagenes;
    // The images came earlier in a ToolImages event. They are taken out of the map here, so they
    // don't pile up over the chat.
    if (auto it = e.images.find(r.tool_use_id); it != e.images.end()) {
        imagenes = std::move(it->second);
        e.images.erase(it);
    }
    // erase returns how many ids it removed, so this both tests and forgets the tool. A failed
    // command is forgotten too, but doesn't mark the task as done.
    if (e.end_of_task_tools.erase(r.tool_use_id) && !r.is_error) e.end_of_task_done = true;
    resultado_de_shell(e, r);
    resultado_de_subagente(e, r);
    if (item::Tool* t = herramienta(e, r.tool_use_id)) {
        t->is_error = r.is_error;
        t->output = item::ToolOutput::display(t->name, r.text, r.is_error, t->edit.has_value(),
                                              t->permission_denied, std::move(imagenes));
    }
}

// Handles the runner's echo of a sent message: takes it off the waiting queue and gives its item
// the id the runner uses. Of two identical prompts, the one queued first is matched.
void eco(Estado& e, const ev::UserMessageReceived& m) {
    auto en_espera = std::find_if(e.queued.begin(), e.queued.end(),
                                  [&](const MensajeEnEspera& q) { return q.prompt == m.text; });
    if (en_espera == e.queued.end()) return;
    MensajeEnEspera q = std::move(*en_espera);
    e.queued.erase(en_espera);
    // From here on only the id is at stake. The message has already left the queue, so giving up
    // merely keeps the local id.
    if (!m.uuid || !q.item_id || *q.item_id == *m.uuid) return;
    // Taking an id that another item already has would make lookups by id ambiguous.
    const bool usado = std::any_of(e.items.begin(), e.items.end(),
                                   [&](const ChatItem& i) { return i.id() == *m.uuid; });
    if (usado) return;
    auto it = std::find_if(e.items.begin(), e.items.end(),
                           [&](const ChatItem& i) { return i.id() == *q.item_id; });
    if (it == e.items.end() || !std::holds_alternative<item::User>(it->variant())) return;
    it->set_id(*m.uuid);
    // Attachments and dates are filed by item id, so they must move with the rename or the message
    // would lose them. extract lets the key change without copying the value.
    if (auto a = e.attachments_by_item.extract(*q.item_id)) {
        a.key() = *m.uuid;
        e.attachments_by_item.insert(std::move(a));
    }
    if (auto f = e.item_dates.extract(*q.item_id)) {
        f.key() = *m.uuid;
        e.item_dates.insert_or_assign(f.key(), f.mapped());
    }
}

void puente(Estado& e, const std::string& estado) {
    using T = RemoteControl::Tipo;
    if (estado == "ready" || estado == "connecting" || estado == "reconnecting") {
        // While connected, these states don't turn the display back to connecting; a state outside
        // the known ones does replace it.
        if (e.remote_control.tipo != T::Connected) e.remote_control = {T::Connecting, {}};
    } else if (estado == "connected") {
        e.remote_control = {T::Connected, {}};
    } else {
        e.remote_control = {T::Other, "Remote Control: " + estado};
    }
}

// Requires prefs to be set, which the caller checks. Each window is stored as a two-element array
// of utilization and reset time, and a window not known yet is left out.
void guardar_limites(Estado& e) {
    json limites = json::object();
    if (e.plan_limits.five_hour)
        limites["five_hour"] = {e.plan_limits.five_hour->utilization,
                                e.plan_limits.five_hour->resets_at};
    if (e.plan_limits.seven_day)
        limites["seven_day"] = {e.plan_limits.seven_day->utilization,
                                e.plan_limits.seven_day->resets_at};
    e.dependencias->prefs->set("planLimits", limites);
}

std::string texto_de_error(const RunnerError& error) {
    if (std::holds_alternative<RunnerError::NotFound>(error.cual))
        return "No se encuentra la CLI claude. Revisa la ruta en Ajustes.";
    // An expired login makes the process exit with an error, so stderr is checked for it before
    // the generic text with the exit code is built.
    if (const auto* salida = std::get_if<RunnerError::Exited>(&error.cual)) {
        if (cuenta::cli::auth_errors::is_auth_error_message(salida->stderr_text))
            return std::string(kCaducada);
        return "claude terminó con código " + std::to_string(salida->code) + ": " +
               salida->stderr_text;
    }
    return "No se pudo lanzar claude: " + std::get<RunnerError::Launch>(error.cual).text;
}

// The rules that change only the chat's state, each inside one change.
void aplicar(Estado& e, Bucle& b, const ev::StreamEvent& event) {
    const auto ahora = std::chrono::system_clock::now();
    if (const auto* t = std::get_if<ev::AssistantText>(&event)) {
        // The complete message replaces its streamed pieces; leaving either copy in place would
        // show the reply twice or file it again at the end of the stream.
        b.buffer.clear();
        e.streaming_text.clear();
        // A login error is not filed as a reply, because the Finished branch turns such a text
        // into the chat's error.
        if (!cuenta::cli::auth_errors::is_auth_error_message(t->text)) anadir_respuesta(e, t->text);
    } else if (const auto* c = std::get_if<ev::CommandOutput>(&event)) {
        // Output is kept only when the turn began with a slash command, whose text is stored
        // beside it.
        if (e.turn_text.starts_with('/'))
            e.items.push_back(item::CommandResult{nuevo_id(), c->text, e.turn_text});
    } else if (const auto* u = std::get_if<ev::ToolUse>(&event)) {
        // A question gets no tool item. Its id is kept for permiso, which attaches it to the
        // pending question when the permission request arrives.
        if (u->name == "AskUserQuestion") {
            e.question_tool_use_id = u->id;
        } else {
            // Only remembers the command; whether the task is really done is decided in resultado,
            // once the command has succeeded.
            if (u->name == "Bash" && actividad::fin_de_tarea::FIN().search(u->summary))
                e.end_of_task_tools.insert(u->id);
            e.items.push_back(item::Tool{u->id, u->name, u->summary, u->edit});
        }
    } else if (const auto* r = std::get_if<ev::ToolResult>(&event)) {
        resultado(e, *r);
    } else if (const auto* im = std::get_if<ev::ToolImages>(&event)) {
        e.images[im->tool_use_id] = im->images;
    } else if (const auto* d = std::get_if<ev::PermissionDenied>(&event)) {
        if (item::Tool* t = herramienta(e, d->tool_use_id)) {
            // The denial is recorded on the item, so a result that comes afterwards is displayed
            // with permission_denied already set.
            t->is_error = true;
            t->permission_denied = true;
            t->output.reset();
        }
    } else if (const auto* dur = std::get_if<ev::TurnDuration>(&event)) {
        // Short turns get no summary: 4999 ms adds nothing, 5000 ms does.
        if (dur->ms >= 5000) e.items.push_back(item::TurnSummary{nuevo_id(), dur->ms});
    } else if (const auto* pc = std::get_if<ev::PermissionCancelled>(&event)) {
        // The cancelled request may be an ordinary permission or a question, so both places are
        // checked.
        std::erase_if(e.permission_prompts, [&](const tipos::PermissionPrompt& p) {
            return p.request_id == pc->request_id;
        });
        if (e.pending_question && e.pending_question->request_id == pc->request_id)
            e.pending_question.reset();
    } else if (const auto* ac = std::get_if<ev::AvailableCommands>(&event)) {
        if (e.dependencias->prefs) e.dependencias->prefs->set("slashCommands", ac->commands);
        e.slash_commands = ac->commands;
    } else if (const auto* cu = std::get_if<ev::ContextUsage>(&event)) {
        e.context_tokens = sin_signo(cu->tokens);
        if (cu->model) e.model_id = cu->model;
    } else if (const auto* cw = std::get_if<ev::ContextWindow>(&event)) {
        e.context_windows[cw->model] = sin_signo(cw->tokens);
        if (e.dependencias->prefs) {
            // Merges into the saved object so the windows of other models survive. A saved value
            // that isn't an object is replaced by a fresh one.
            std::optional<json> guardadas = e.dependencias->prefs->value("contextWindows");
            json ventanas = guardadas && guardadas->is_object() ? *guardadas : json::object();
            ventanas[cw->model] = cw->tokens;
            e.dependencias->prefs->set("contextWindows", ventanas);
        }
    } else if (const auto* co = std::get_if<ev::Compacted>(&event)) {
        e.items.push_back(item::Compacted{co->id});
        // The old count no longer describes the compacted context, so it stays unknown until the
        // next ContextUsage.
        e.context_tokens.reset();
    } else if (const auto* st = std::get_if<ev::Status>(&event)) {
        e.activity_hint = st->text && *st->text == "compacting" ? 0 : 255;
    } else if (const auto* pl = std::get_if<ev::PlanLimits>(&event)) {
        // An event may carry just one of the two windows; the other keeps its last known value.
        if (pl->limits.five_hour) e.plan_limits.five_hour = pl->limits.five_hour;
        if (pl->limits.seven_day) e.plan_limits.seven_day = pl->limits.seven_day;
        if (e.dependencias->prefs) guardar_limites(e);
    } else if (const auto* f = std::get_if<ev::Finished>(&event)) {
        // An error that follows a requested stop is the expected outcome and is not shown. The
        // request is then cleared, so it can't hide an error of a later turn.
        if (f->is_error && !e.stop_requested) {
            if (cuenta::cli::auth_errors::is_auth_error_message(f->result_text))
                e.error = std::string(kCaducada);
            else if (!f->result_text.empty())
                e.error = f->result_text;
            else
                e.error = "claude devolvió un error.";
        }
        e.stop_requested = false;
    } else if (const auto* sa = std::get_if<ev::SubagentStarted>(&event)) {
        tipos::SessionAgent a;
        a.id = sa->id;
        a.kind = sa->kind;
        a.description = sa->description;
        a.prompt = sa->prompt;
        a.updated_at = ahora;
        e.subagents.push_back(std::move(a));
    } else if (const auto* sp = std::get_if<ev::SubagentProgress>(&event)) {
        if (tipos::SessionAgent* a = subagente(e, sp->tool_use_id)) {
            a->tokens = sp->tokens;
            a->tool_uses = sp->tool_uses;
            a->duration_ms = sp->duration_ms;
            a->updated_at = ahora;
            a->last_tool = sp->last_tool;
        }
    } else if (const auto* ss = std::get_if<ev::SubagentStep>(&event)) {
        if (tipos::SessionAgent* a = subagente(e, ss->parent_tool_use_id)) {
            a->steps.push_back({ss->id, ss->name, ss->summary});
            // Keeps the latest 60 steps: the 61st pushes out the first. One step is added per
            // event, so removing one is enough, and a result for a dropped step finds nothing and
            // is ignored.
            if (a->steps.size() > 60) a->steps.erase(a->steps.begin());
        }
    } else if (const auto* sr = std::get_if<ev::SubagentStepResult>(&event)) {
        if (tipos::SessionAgent* a = subagente(e, sr->parent_tool_use_id)) {
            auto paso = std::find_if(a->steps.begin(), a->steps.end(),
                                     [&](const auto& p) { return p.id == sr->tool_use_id; });
            if (paso != a->steps.end())
                paso->state = sr->is_error ? tipos::SessionAgentStepState::Failed
                                           : tipos::SessionAgentStepState::Ok;
        }
    } else if (const auto* sb = std::get_if<ev::SubagentBackgrounded>(&event)) {
        // From now on a successful tool result no longer closes this agent; see
        // resultado_de_subagente.
        e.backgrounded_agents.insert(sb->tool_use_id);
    } else if (const auto* sf = std::get_if<ev::SubagentFinished>(&event)) {
        e.backgrounded_agents.erase(sf->tool_use_id);
        // The event closes background shells as well as agents, so the id is looked up in both
        // lists.
        auto shell = std::find_if(e.shells.begin(), e.shells.end(),
                                  [&](const auto& s) { return s.id == sf->tool_use_id; });
        if (shell != e.shells.end())
            shell->end(
                sf->succeeded ? tipos::SessionShell::kFinished : tipos::SessionShell::kFailed,
                sf->summary, ahora);
        if (tipos::SessionAgent* a = subagente(e, sf->tool_use_id)) {
            a->status =
                sf->succeeded ? tipos::SessionAgentStatus::Done : tipos::SessionAgentStatus::Failed;
            if (sf->summary) a->summary = sf->summary;
        }
    } else if (const auto* sh = std::get_if<ev::ShellStarted>(&event)) {
        tipos::SessionShell s;
        s.id = sh->id;
        s.command = sh->command;
        s.started_at = ahora;
        e.shells.push_back(std::move(s));
    } else if (const auto* um = std::get_if<ev::UserMessageReceived>(&event)) {
        eco(e, *um);
    } else if (const auto* br = std::get_if<ev::BridgeState>(&event)) {
        puente(e, br->state);
    } else if (std::holds_alternative<ev::BackgroundTasks>(event) ||
               std::holds_alternative<ev::TaskStarted>(event) ||
               std::holds_alternative<ev::SchedulingToolUse>(event) ||
               std::holds_alternative<ev::ScheduledFire>(event)) {
        // The runner keeps its own record; watchers only see a change.
    }
}

// Turns a permission request into a pending question, an automatic yes or a prompt for the user.
// The hooks and the runner's reply are called outside the state changes.
void permiso(const ChatModel& modelo, const ev::PermissionRequest& p, const ClaudeRunner& runner,
             const Ganchos& hooks) {
    if (p.tool_name == "AskUserQuestion") {
        hooks.needs_attention("AskUserQuestion");
        // Parsing without exceptions yields a discarded value for bad JSON. The question is then
        // still recorded, with its raw input and an empty list, so the request stays visible.
        json entrada = json::parse(p.input_json, nullptr, false);
        std::vector<cc_cli::ayudas::AskQuestion> preguntas;
        if (!entrada.is_discarded() && entrada.is_object())
            preguntas = cc_cli::ayudas::ask_questions::parse_object(entrada);
        modelo.con([&](Estado& e) {
            e.pending_question = tipos::PendingQuestion{
                p.request_id, p.input_json, std::move(preguntas), e.question_tool_use_id};
        });
        return;
    }
    tipos::PermissionPrompt prompt{p.request_id, p.tool_name, p.summary, p.input_json};
    // A request without a scope can't have been allowed beforehand, so it leads to a prompt.
    const std::optional<tipos::PermissionScope> alcance = prompt.allow_scope();
    // Both answers come from one read, so they describe the same state of the chat.
    auto [permitido, habia] = modelo.leer([&](const Estado& e) {
        return std::pair{alcance && e.allowed_scopes.contains(*alcance),
                         !e.permission_prompts.empty()};
    });
    if (permitido) {
        runner.respond(p.request_id, true, p.input_json);
        return;
    }
    // Attention is asked for only when no prompt is waiting: three requests in a row, none
    // answered, call the hook once.
    if (!habia) hooks.needs_attention(p.tool_name);
    modelo.con([&](Estado& e) { e.permission_prompts.push_back(std::move(prompt)); });
}

// The handling of one event, apart from the turn end in the middle of the
// stream, which the loop awaits itself.
void manejar(const ChatModel& modelo, Bucle& b, const ev::StreamEvent& event,
             const ClaudeRunner& runner, const Ganchos& hooks) {
    if (rearma(event)) {
        modelo.con([](Estado& e) {
            // Applies only between a turn that ended to wait for background tasks and the first
            // sign of new work. In an ordinary running turn nothing changes.
            if (!e.continuing || e.running) return;
            e.continuing = false;
            e.set_running(true);
            e.run_started = std::chrono::system_clock::now();
            // Clears what belonged to the previous run, so an old end-of-task mark or slash
            // command isn't credited to this one.
            e.end_of_task_done = false;
            e.end_of_task_tools.clear();
            e.turn_text.clear();
        });
    }

    if (const auto* ini = std::get_if<ev::Initialized>(&event)) {
        modelo.con([&](Estado& e) {
            // The id must be set first, because save_options files the options under it and does
            // nothing without one.
            e.session_id = ini->session_id;
            if (e.temporary && trabajo::temporales::is_safe_id(ini->session_id))
                e.dependencias->temporary_sessions().add(ini->session_id);
            e.save_agent(ini->session_id);
            e.save_options();
        });
        hooks.session_started();
        return;
    }
    if (const auto* t = std::get_if<ev::TextDelta>(&event)) {
        // Text and meter are updated before the throttle check, so a delta that isn't published
        // still counts in the next publication.
        b.buffer += t->text;
        b.meter.apply(event);
        if (!b.toca_publicar()) return;
        const int64_t lectura = b.meter.reading();
        modelo.con([&](Estado& e) {
            e.streaming_text = b.buffer;
            e.streamed_tokens = sin_signo(lectura);
        });
        b.ultima = Reloj::now();
        return;
    }
    // Usage reports are published at once, while thinking and tool input deltas are throttled.
    // They share `ultima` with the text: with an interval of 100 ms, a token update at 100 ms
    // makes a text delta at 150 ms wait for one at 200 ms or later.
    const bool uso = std::holds_alternative<ev::MessageUsage>(event);
    if (uso || std::holds_alternative<ev::ToolInputDelta>(event) ||
        std::holds_alternative<ev::ThinkingDelta>(event)) {
        b.meter.apply(event);
        if (!uso && !b.toca_publicar()) return;
        const int64_t lectura = b.meter.reading();
        modelo.con([&](Estado& e) { e.streamed_tokens = sin_signo(lectura); });
        b.ultima = Reloj::now();
        return;
    }
    if (const auto* p = std::get_if<ev::PermissionRequest>(&event)) {
        permiso(modelo, *p, runner, hooks);
        return;
    }
    // Every rule publishes, also one that changed nothing.
    modelo.con([&](Estado& e) { aplicar(e, b, event); });
}

// Reads the stream to its end and closes the turn. The parameters are taken by value because the
// coroutine outlives the caller's expression and needs its own copies across each suspension.
rt::Async<void> leer(ChatModel modelo, RunStream stream, ClaudeRunner runner, Ganchos hooks) {
    Bucle b;
    b.intervalo = modelo.leer([](const Estado& e) { return e.stream_throttle; });
    {
        // Held in an optional so the stream can be destroyed before the final finish_turn, not at
        // the end of the coroutine.
        std::optional<RunStream> flujo(std::move(stream));
        for (;;) {
            auto siguiente = flujo->next_event();
            std::optional<Item> item = co_await std::move(siguiente);
            if (!item) break;
            if (const auto* error = std::get_if<RunnerError>(&*item)) {
                const std::string texto = texto_de_error(*error);
                // Records the reason and leaves the loop; text received so far is still filed
                // below and the turn is still closed.
                modelo.con([&](Estado& e) { e.error = texto; });
                break;
            }
            const ev::StreamEvent& event = std::get<ev::StreamEvent>(*item);
            if (std::holds_alternative<ev::WaitingForBackgroundTasks>(event)) {
                // The turn ends here while the stream stays open for the background tasks.
                // exchange hands over the pending text and leaves the buffer empty, so what
                // arrives later starts a new reply and the same text isn't filed twice.
                auto fin = modelo.finish_turn(std::exchange(b.buffer, {}), true);
                co_await std::move(fin);
                // The next run counts its tokens from zero, and its first delta is published
                // without waiting.
                b.meter = {};
                b.ultima.reset();
                continue;
            }
            manejar(modelo, b, event, runner, hooks);
        }
        // Text is left here when the stream stopped before the complete message arrived, for
        // example after an error. It is filed as a reply instead of being lost.
        if (!b.buffer.empty()) {
            modelo.con([&](Estado& e) { anadir_respuesta(e, std::move(b.buffer)); });
        }
        // Dropping an unfinished stream stops the run.
        flujo.reset();
    }
    // The text is empty because any remainder was filed just above. This is reached after a normal
    // end and after a runner error alike.
    auto fin = modelo.finish_turn(std::string(), false);
    co_await std::move(fin);
}

}  // namespace

rt::Async<void> leer_eventos(ChatModel modelo, RunStream stream, ClaudeRunner runner,
                             Ganchos hooks) {
    return leer(std::move(modelo), std::move(stream), std::move(runner), std::move(hooks));
}

}  // namespace engine::chat::modelo::turno
