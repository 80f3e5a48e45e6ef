// The output task: events from the program's output, the state they keep,
// the end of each turn and the end of the run.
#include "salida.h"

#include <algorithm>

#include "base/text.h"

namespace cc_cli::runner {

namespace ev = evento;

// reanuda_con_prompt_ is settled here for the whole run: only a resumed session that also brings a
// prompt is screened for a foreign first turn.
Salida::Salida(ClaudeRunner runner, const RunRequest& request, rt::Sender<Item> canal,
               std::shared_ptr<std::atomic<bool>> terminado)
    : runner_(std::move(runner)),
      pide_sugerencias_(request.prompt_suggestions),
      canal_(std::move(canal)),
      terminado_(std::move(terminado)),
      reanuda_con_prompt_(request.resume.has_value() && !request.prompt.empty()) {}

// Cuts the output at line feeds and keeps an unfinished rest for the next chunk. Chunks "abc\nde"
// and "f\n" give the lines abc and def, with de held in pendiente_ in between.
void Salida::salida(std::string_view trozo) {
    for (;;) {
        auto fin = trozo.find('\n');
        if (fin == std::string_view::npos) {
            pendiente_.append(trozo);
            return;
        }
        if (pendiente_.empty()) {
            linea(trozo.substr(0, fin));
        } else {
            pendiente_.append(trozo.substr(0, fin));
            std::string completa = std::move(pendiente_);
            // A moved-from string has unspecified content, so it is cleared before the next chunk
            // is appended.
            pendiente_.clear();
            linea(completa);
        }
        trozo.remove_prefix(fin + 1);
    }
}

void Salida::errores(std::string_view trozo) {
    // A chunk that fills the limit alone replaces what was kept. Otherwise the front is cut after
    // appending: 65,000 bytes held plus 1,000 new ones drop the oldest 464.
    if (trozo.size() >= kErroresGuardados) {
        errores_.assign(trozo.substr(trozo.size() - kErroresGuardados));
        return;
    }
    errores_.append(trozo);
    if (errores_.size() > kErroresGuardados) errores_.erase(0, errores_.size() - kErroresGuardados);
}

void Salida::linea(std::string_view texto) {
    if (texto.empty()) return;
    // With false as the third argument a parse error gives a discarded value instead of an
    // exception, so lines that are not JSON objects are skipped.
    Json registro = Json::parse(texto, nullptr, false);
    if (registro.is_discarded() || !registro.is_object()) return;
    for (auto& e : ev::parse(registro)) evento(std::move(e));
}

void Salida::emitir(Item item) {
    if (!canal_) return;
    // A failed send is taken as the reader being gone, and the program is stopped unless the
    // stream was already marked finished.
    if (!canal_->send(std::move(item)) && !terminado_->load()) runner_.stop();
}

void Salida::evento(ev::StreamEvent e) {
    auto& in = *runner_.interno();
    {
        std::lock_guard lock(in.mutex);
        // Counted before the screening below, so events that are held back also keep
        // close_if_silent from closing.
        ++in.estado.eventos;
    }

    // Screening: a resumed run with a prompt may first finish a turn the
    // engine did not ask for (a subagent that ended while it was away).
    if (std::holds_alternative<ev::Initialized>(e)) antes_de_inicio_ = false;
    if (std::holds_alternative<ev::SubagentFinished>(e) && antes_de_inicio_ && reanuda_con_prompt_)
        turno_ajeno_ = true;
    if (auto* f = std::get_if<ev::Finished>(&e); f && turno_ajeno_) {
        turno_ajeno_ = false;
        // A foreign turn that ended well is swallowed: no event goes out and fin_de_turno is not
        // called. The input closes only if silence follows. A failed one falls through and is
        // reported like an own turn.
        if (!f->is_error) {
            runner_.close_if_silent();
            return;
        }
    }
    if (std::holds_alternative<ev::TurnDuration>(e) && turno_ajeno_) return;

    // The state update, under one hold of the mutex.
    bool vigilar_en_quince = false;
    {
        std::lock_guard lock(in.mutex);
        auto& s = in.estado;
        const int64_t ahora = ahora_ms();
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, ev::TextDelta> ||
                              std::is_same_v<T, ev::ToolInputDelta> ||
                              std::is_same_v<T, ev::ThinkingDelta> ||
                              std::is_same_v<T, ev::AssistantText> ||
                              std::is_same_v<T, ev::ToolUse> ||
                              std::is_same_v<T, ev::PermissionRequest>) {
                    // Marks the turn as busy, which makes repasar look again later instead of
                    // closing the input.
                    s.ocupado = true;
                } else if constexpr (std::is_same_v<T, ev::ScheduledFire> ||
                                     std::is_same_v<T, ev::UserMessageReceived>) {
                    s.ocupado = true;
                    s.programados.aplicar(e, s.datos_pendientes, ahora);
                } else if constexpr (std::is_same_v<T, ev::SchedulingToolUse> ||
                                     std::is_same_v<T, ev::ToolResultData> ||
                                     std::is_same_v<T, ev::ToolResult>) {
                    s.programados.aplicar(e, s.datos_pendientes, ahora);
                } else if constexpr (std::is_same_v<T, ev::BackgroundTasks>) {
                    // The sizes are compared before the list is replaced. Going from 2 tasks to 1
                    // while waiting and quiet asks for a new watch; going from 1 to 2 does not.
                    bool menos = x.tasks.size() < s.tareas_vivas.size();
                    vigilar_en_quince = menos && s.esperando && !s.ocupado;
                    s.tareas_vivas = x.tasks;
                } else if constexpr (std::is_same_v<T, ev::Finished>) {
                    s.programados.aplicar(e, s.datos_pendientes, ahora);
                    s.ocupado = false;
                }
            },
            e);
    }
    // vigilar_espera locks the same mutex, so the decision is carried out of the block in a flag.
    if (vigilar_en_quince) runner_.vigilar_espera(ClaudeRunner::Vigilancia::EnQuince);

    // The second update, each with its own short hold.
    auto en_segundo_plano = [&](const std::string& id, bool anadir) {
        std::lock_guard lock(in.mutex);
        if (anadir)
            in.estado.segundo_plano.insert(id);
        else
            in.estado.segundo_plano.erase(id);
    };
    if (auto* x = std::get_if<ev::ShellStarted>(&e)) en_segundo_plano(x->id, true);
    if (auto* x = std::get_if<ev::SubagentBackgrounded>(&e)) en_segundo_plano(x->tool_use_id, true);
    if (auto* x = std::get_if<ev::ToolUse>(&e); x && x->name == "Monitor")
        en_segundo_plano(x->id, true);
    // A failed call left nothing running behind it, so its id goes. A good result keeps the id.
    if (auto* x = std::get_if<ev::ToolResult>(&e); x && x->is_error)
        en_segundo_plano(x->tool_use_id, false);
    if (auto* x = std::get_if<ev::SubagentFinished>(&e)) en_segundo_plano(x->tool_use_id, false);
    if (auto* x = std::get_if<ev::UserMessageReceived>(&e)) {
        // The program has taken a message, so what follows is a turn the engine asked for.
        turno_ajeno_ = false;
        std::lock_guard lock(in.mutex);
        auto& cola = in.estado.en_cola;
        // Removes one entry, so a text queued twice needs two of these events.
        if (auto it = std::find(cola.begin(), cola.end(), x->text); it != cola.end())
            cola.erase(it);
    }
    if (auto* x = std::get_if<ev::PromptSuggestion>(&e)) {
        sugerencia(x->text);
        return;  // never passed on
    }
    if (auto* x = std::get_if<ev::Finished>(&e)) {
        // Copied first, because x points into e and e is moved into the channel on the next line.
        ev::Finished fin = *x;
        emitir(Item(std::move(e)));
        fin_de_turno(fin);
        return;
    }
    emitir(Item(std::move(e)));
}

// Called after the Finished event was passed on.
void Salida::fin_de_turno(const ev::Finished& fin) {
    // Picks what follows the turn, in order: a persistent program stays, live work or jobs keep it
    // waiting, queued messages get a silence timer, a wanted suggestion gets some time, and
    // otherwise the input closes.
    auto& in = *runner_.interno();
    // From here on a nonzero exit code is no longer reported by fin as an error.
    resultado_visto_ = true;
    bool persistente, esperando = false, programado = false;
    {
        std::lock_guard lock(in.mutex);
        auto& s = in.estado;
        persistente = s.persistente;
        if (!persistente) {
            const int64_t ahora = ahora_ms();
            // Expired jobs are dropped first, so that they cannot hold the run open.
            s.programados.purgar(ahora);
            programado = s.programados.alguno(ahora);
            s.esperando = !s.tareas_vivas.empty() || !s.segundo_plano.empty() || programado;
            esperando = s.esperando;
        }
    }
    // A remote-controlled program stays and takes further messages.
    if (persistente) return;
    // Jobs need a timer because their expiry brings no event of its own.
    if (programado) runner_.vigilar_espera(ClaudeRunner::Vigilancia::AlVencer);
    if (esperando) {
        emitir(Item(ev::StreamEvent(ev::WaitingForBackgroundTasks{})));
        return;
    }
    bool cola, parar;
    {
        std::lock_guard lock(in.mutex);
        cola = !in.estado.en_cola.empty();
        // Done in the same hold that found the queue empty, so accepts_messages cannot still say
        // yes afterwards.
        if (!cola) in.estado.acepta = false;
        parar = in.estado.parar;
    }
    if (cola) {
        // Messages sent during the turn that the program has not taken yet.
        runner_.close_if_silent();
        return;
    }
    if (pide_sugerencias_ && !fin.is_error && !parar) {
        espera_sugerencia_ = true;
        auto runner = runner_;
        runner_.con_runtime([runner](const rt::Handle& h) {
            h.spawn([](ClaudeRunner runner) -> rt::Async<void> {
                // This timer is not cancelled when a suggestion arrives first, so close_input can
                // be called again after sugerencia and fin have called it.
                co_await rt::sleep(runner.interno()->duraciones.sugerencia);
                runner.close_input();
            }(runner));
        });
        // The stream ends here; the output is still read for the suggestion.
        terminado_->store(true);
        canal_.reset();
        return;
    }
    runner_.close_input();
}

void Salida::sugerencia(const std::string& texto) {
    auto& in = *runner_.interno();
    std::function<void(const std::string&)> al_sugerir;
    bool esperando;
    {
        std::lock_guard lock(in.mutex);
        // The callback is copied out and called with the mutex free.
        al_sugerir = in.estado.al_sugerir;
        esperando = in.estado.esperando;
    }
    // An awaited suggestion is delivered and ends the input. One that comes while background work
    // goes on is delivered with the input left open. In the remaining case it is dropped and the
    // input closes.
    if (espera_sugerencia_) {
        if (al_sugerir) al_sugerir(texto);
        runner_.close_input();
    } else if (esperando) {
        if (al_sugerir) al_sugerir(texto);
    } else {
        runner_.close_input();
    }
}

void Salida::fin(const lumvane::base::Expected<lumvane::base::RunOutcome, std::string>& final) {
    // A last line without a line feed counts, unless its end was abandoned.
    if (!pendiente_.empty() && final && final->drained) {
        // The rest is treated as a full line before the state is torn down, so a final Finished
        // still sets resultado_visto_.
        std::string ultima = std::move(pendiente_);
        linea(ultima);
    }
    pendiente_.clear();
    auto& in = *runner_.interno();
    std::optional<rt::Task> espera;
    {
        std::lock_guard lock(in.mutex);
        espera = std::exchange(in.estado.espera, std::nullopt);
    }
    if (espera) espera->abort();
    runner_.notify_exit();
    std::string texto = lumvane::base::lossy_utf8(errores_);
    runner_.close_input();
    bool parar;
    {
        std::lock_guard lock(in.mutex);
        // Clearing en_marcha and pid also makes the pending timers of detener give up before they
        // signal.
        in.estado.en_marcha = false;
        in.estado.pid.reset();
        parar = in.estado.parar;
    }
    // Stays -1 when there is no outcome, or one with neither code nor signal. A child ended by
    // signal 9 gives 9.
    int32_t codigo = -1;
    if (final) {
        if (final->status.code)
            codigo = *final->status.code;
        else if (final->status.signal)
            codigo = *final->status.signal;
    }
    // The saved standard error is reported only if the program failed by itself: no turn had ended
    // and nobody had asked for a stop.
    if (codigo != 0 && !resultado_visto_ && !parar) {
        emitir(Item(
            RunnerError{RunnerError::Exited{std::string(lumvane::base::trim(texto)), codigo}}));
    }
    terminado_->store(true);
    canal_.reset();
}

}  // namespace cc_cli::runner
