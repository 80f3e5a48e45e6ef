// Timers, stopping and the queries the engine makes between turns.
#include <signal.h>

#include <algorithm>

#include "assistant/cli/runner/claude_runner.h"
#include "assistant/cli/runner/lineas.h"

namespace cc_cli::runner {

// Snapshots the event counter now and closes the input after duraciones.silencio only if it has
// not moved. Salida::evento adds one per event, so with visto at 12 a thirteenth event during the
// sleep leaves the input open.
void ClaudeRunner::close_if_silent() const {
    uint64_t visto;
    {
        std::lock_guard lock(in_->mutex);
        visto = in_->estado.eventos;
    }
    // The coroutine can resume after this call has returned, so it works on its own copy of the
    // runner and not on this.
    auto runner = *this;
    con_runtime([runner, visto](const rt::Handle& h) {
        h.spawn([](ClaudeRunner runner, uint64_t visto) -> rt::Async<void> {
            co_await rt::sleep(runner.in_->duraciones.silencio);
            bool cerrar = false;
            {
                std::lock_guard lock(runner.in_->mutex);
                auto& e = runner.in_->estado;
                // The check and the changes share one hold of the mutex, so no event can be
                // counted between them. Messages still queued are given up here.
                if (e.eventos == visto) {
                    e.en_cola.clear();
                    e.acepta = false;
                    cerrar = true;
                }
            }
            if (cerrar) runner.close_input();
        }(runner, visto));
    });
}

namespace {

// What a pass tells vigilar to do: Fin leaves without acting, Repasar sleeps and looks again,
// Programado arms a timer for the next expiry, Queda leaves with work still alive, and Nada ends
// the input.
enum class Decision { Fin, Repasar, Programado, Queda, Nada };

// Carries out of the locked section what vigilar needs, so that the callback and the send run with
// the mutex free.
struct Repaso {
    Decision decision = Decision::Fin;
    bool purgado = false;
    // Filled only with Decision::Nada.
    std::optional<rt::Sender<Escritura>> entrada;
    std::function<void()> al_cambiar;
};

// One look at a quiet turn: whether anything is still worth waiting for. Kept
// apart from the coroutine below, whose frame GCC 12 cannot describe for the
// debugger when the decision is made inline.
Repaso repasar(Interno& in) {
    Repaso r;
    std::lock_guard lock(in.mutex);
    auto& e = in.estado;
    r.al_cambiar = e.al_cambiar;
    const int64_t ahora = ahora_ms();
    if (!e.en_marcha || !e.entrada || !e.esperando) {
        r.decision = Decision::Fin;
    } else if (e.ocupado || !e.en_cola.empty()) {
        // A turn is under way or messages wait. Nothing is purged or changed until a later pass
        // finds the run quiet.
        r.decision = Decision::Repasar;
    } else {
        r.purgado = e.programados.purgar(ahora);
        if (e.programados.alguno(ahora)) {
            r.decision = Decision::Programado;
        } else if (!e.tareas_vivas.empty() || !e.segundo_plano.empty() || e.persistente) {
            // No timer is armed here. A BackgroundTasks event with fewer tasks starts the watch
            // again through Salida::evento.
            r.decision = Decision::Queda;
        } else {
            r.decision = Decision::Nada;
            e.esperando = false;
            e.acepta = false;
            e.en_cola.clear();
            // Taking the sender out of the state makes a later pass stop at the !e.entrada test
            // and answer Fin.
            r.entrada = std::exchange(e.entrada, std::nullopt);
        }
    }
    return r;
}

// The watcher's loop, once the turn is quiet.
rt::Async<void> vigilar(ClaudeRunner runner, std::chrono::milliseconds retraso) {
    // The runner parameter is a copy kept in the coroutine frame, so this reference is reached
    // through it across the sleeps.
    auto& in = *runner.interno();
    co_await rt::sleep(retraso);
    for (;;) {
        Repaso r = repasar(in);
        switch (r.decision) {
            case Decision::Fin:
                co_return;
            case Decision::Repasar:
                co_await rt::sleep(in.duraciones.repaso);
                continue;
            case Decision::Programado:
                if (r.purgado && r.al_cambiar) r.al_cambiar();
                // The task stored in espera may be this very one, and vigilar_espera aborts what
                // it finds there. The callback therefore goes first and only co_return follows.
                runner.vigilar_espera(ClaudeRunner::Vigilancia::AlVencer);
                co_return;
            case Decision::Queda:
                if (r.purgado && r.al_cambiar) r.al_cambiar();
                co_return;
            case Decision::Nada:
                if (r.entrada) r.entrada->send({Escritura::Fin{}});
                if (r.al_cambiar) r.al_cambiar();
                co_return;
        }
    }
}

}  // namespace

// Replaces the pending watch. EnQuince waits espera_inicial, and the other mode waits for the next
// expiry plus a margin. With no expiry ahead the old watch is still aborted and none takes its
// place.
void ClaudeRunner::vigilar_espera(Vigilancia modo) const {
    std::optional<rt::Task> vieja;
    std::optional<std::chrono::milliseconds> retraso;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->estado;
        vieja = std::exchange(e.espera, std::nullopt);
        if (modo == Vigilancia::EnQuince) {
            retraso = in_->duraciones.espera_inicial;
        } else if (auto proxima = e.programados.proxima_caducidad()) {
            // An expiry already past gives 0, so just the margin is waited. The upper bound is
            // 2^32 - 1 ms, about 49 days; a pass that wakes before a later expiry finds the job
            // still there and arms again.
            int64_t ms = std::clamp<int64_t>(*proxima - ahora_ms(), 0, 4'294'967'295);
            retraso = std::chrono::milliseconds(ms) + in_->duraciones.margen_caducidad;
        }
    }
    if (vieja) vieja->abort();
    if (!retraso) return;
    auto runner = *this;
    con_runtime([&](const rt::Handle& h) {
        auto tarea = h.spawn(vigilar(runner, *retraso));
        std::optional<rt::Task> otra;
        {
            std::lock_guard lock(in_->mutex);
            // The mutex was free since the old task was taken, so another call may have stored its
            // own meanwhile. Aborting whatever is found leaves a single watch.
            otra = std::exchange(in_->estado.espera, tarea);
        }
        if (otra) otra->abort();
    });
}

// Works once per state: parar stays true and later calls return at once. Without a running child
// just the flag is set, and Salida::fin reads it to leave out the exit error.
void ClaudeRunner::stop() const {
    std::optional<uint32_t> pid;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->estado;
        if (e.parar) return;
        e.parar = true;
        if (e.en_marcha) pid = e.pid;
    }
    if (pid) detener(*this, *pid);
}

// Escalates from SIGINT at once to SIGTERM and then SIGKILL, each later signal after its own delay
// and only if the same child is still there.
void detener(const ClaudeRunner& runner, uint32_t pid) {
    // A negative number makes kill address a process group: pid 4321 becomes -4321. This needs the
    // child to lead its own group.
    const pid_t grupo = -static_cast<pid_t>(pid);
    ::kill(grupo, SIGINT);
    runner.con_runtime([&](const rt::Handle& h) {
        h.spawn([](ClaudeRunner runner, uint32_t pid) -> rt::Async<void> {
            auto& in = *runner.interno();
            // Signals go only while the same child still runs: its group id
            // could be reused once it was reaped.
            auto sigue = [&] {
                std::lock_guard lock(in.mutex);
                return in.estado.en_marcha && in.estado.pid == pid;
            };
            co_await rt::sleep(in.duraciones.hasta_sigterm);
            if (!sigue()) co_return;
            ::kill(-static_cast<pid_t>(pid), SIGTERM);
            co_await rt::sleep(in.duraciones.hasta_sigkill);
            if (!sigue()) co_return;
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        }(runner, pid));
    });
}

// Compares whole texts. An entry leaves the queue when Salida::evento sees a UserMessageReceived
// with the same text.
bool ClaudeRunner::is_queued(const std::string& texto) const {
    std::lock_guard lock(in_->mutex);
    const auto& cola = in_->estado.en_cola;
    return std::find(cola.begin(), cola.end(), texto) != cola.end();
}

bool ClaudeRunner::is_persistent() const {
    std::lock_guard lock(in_->mutex);
    return in_->estado.persistente;
}

bool ClaudeRunner::is_waiting() const {
    std::lock_guard lock(in_->mutex);
    return in_->estado.esperando;
}

// Both conditions are needed: acepta can go false while the sender is still there, as at the end
// of a turn.
bool ClaudeRunner::accepts_messages() const {
    std::lock_guard lock(in_->mutex);
    return in_->estado.acepta && in_->estado.entrada.has_value();
}

// Hands the texts over and leaves the list empty, so a second call does not return them again.
std::vector<std::string> ClaudeRunner::take_discarded() const {
    std::lock_guard lock(in_->mutex);
    return std::exchange(in_->estado.descartados, {});
}

// Closes the input early, unless a remote-controlled program or background work still needs it.
// The lock ends before close_input is called.
void ClaudeRunner::stop_waiting_for_suggestion() const {
    {
        std::lock_guard lock(in_->mutex);
        if (in_->estado.persistente || in_->estado.esperando) return;
    }
    close_input();
}

bool ClaudeRunner::is_running() const {
    std::lock_guard lock(in_->mutex);
    return in_->estado.en_marcha;
}

std::optional<uint32_t> ClaudeRunner::pid() const {
    std::lock_guard lock(in_->mutex);
    return in_->estado.pid;
}

RunStream::RunStream(rt::Receiver<Item> receptor, ClaudeRunner runner,
                     std::shared_ptr<std::atomic<bool>> terminado)
    : receptor_(std::move(receptor)),
      runner_(std::move(runner)),
      terminado_(std::move(terminado)) {}

// Moving an optional leaves the source engaged, so the exchange empties runner_ explicitly.
// Otherwise the source's destructor would still hold a runner to stop.
RunStream::RunStream(RunStream&& o) noexcept
    : receptor_(std::move(o.receptor_)),
      runner_(std::exchange(o.runner_, std::nullopt)),
      terminado_(std::move(o.terminado_)) {}

RunStream::~RunStream() {
    // Dropping the stream before its end stops the program. Salida sets terminado_ when the run
    // ends, and also when just a suggestion is awaited, so that dropping the stream then does no
    // harm to it.
    if (runner_ && terminado_ && !terminado_->load()) runner_->stop();
}

rt::Async<std::optional<Item>> RunStream::next_event() {
    return receptor_.recv();
}

}  // namespace cc_cli::runner
