#pragma once
// One run of the claude program: the handle shared by the engine, the output
// task and the timers; the event stream a run returns; the lines written to
// the program; the turn ends and stopping.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/rt/channel.h"
#include "base/rt/runtime.h"
#include "assistant/cli/evento.h"
#include "assistant/cli/programados.h"
#include "assistant/cli/runner.h"
#include "assistant/cli/runner/peticion.h"

namespace cc_cli::runner {

namespace rt = lumvane::base::rt;

// Whole milliseconds since the Unix epoch; 0 for a clock before it.
int64_t ahora_ms();

// What a run reports: an event, or why it failed.
using Item = std::variant<evento::StreamEvent, RunnerError>;

// Everything of a runner that changes, under `Interno::mutex`.
struct Estado {
    std::optional<rt::Sender<Escritura>> entrada;
    std::vector<std::string> en_cola;
    std::vector<std::string> retenidas;
    std::vector<std::string> descartados;
    std::vector<evento::LiveTask> tareas_vivas;
    programados::Programados programados;
    programados::DatosPendientes datos_pendientes;
    std::optional<rt::Task> espera;
    std::function<void()> al_cambiar;
    std::set<std::string> segundo_plano;
    std::function<void(const std::string&)> al_sugerir;
    std::function<void()> al_salir;
    std::optional<uint32_t> pid;
    uint64_t eventos = 0;
    bool en_marcha = false;
    bool parar = false;
    bool acepta = true;
    bool entrada_lista = false;
    bool persistente = false;
    bool ocupado = false;
    bool esperando = false;
};

struct Interno {
    std::filesystem::path programa;
    std::vector<std::string> argumentos;
    Entorno entorno;
    Duraciones duraciones;
    std::mutex mutex;
    Estado estado;
    // The runtime the run was launched on: its timers run there.
    std::optional<rt::Handle> runtime;
};

class RunStream;

// A cloneable handle: every copy shares one `Interno`.
class ClaudeRunner {
  public:
    ClaudeRunner(std::filesystem::path programa, std::vector<std::string> argumentos,
                 Entorno entorno, Duraciones duraciones = {});

    // Launches the run and returns its stream at once; every failure is one
    // RunnerError item on it. Call on a runtime thread (or inside
    // rt::Enter): the run's tasks start there. Blocks only while retrying
    // the start.
    RunStream run(RunRequest request) const;

    void al_salir(std::function<void()> f) const;
    void al_cambiar(std::function<void()> f) const;
    void al_sugerir(std::function<void(const std::string&)> f) const;

    // Messages to the program.
    bool send_message(const std::string& texto) const;
    void send(const Json& valor) const;
    void control_request(std::string_view tipo, Json peticion) const;
    void interrupt() const;
    void set_model(const std::optional<std::string>& modelo) const;
    void set_permission_mode(std::string_view modo) const;
    void set_remote_control(bool activo, const std::optional<std::string>& nombre) const;
    void end_remote_control() const;
    void respond(std::string_view request_id, bool permitir, std::string_view entrada_json,
                 const std::optional<std::string>& mensaje = std::nullopt) const;
    void close_input() const;

    // Stopping and the queries the engine makes between turns.
    void stop() const;
    bool is_queued(const std::string& texto) const;
    bool is_persistent() const;
    bool is_waiting() const;
    bool accepts_messages() const;
    std::vector<std::string> take_discarded() const;
    void stop_waiting_for_suggestion() const;
    // The child is running (its process id while it does).
    bool is_running() const;
    std::optional<uint32_t> pid() const;

    const std::shared_ptr<Interno>& interno() const { return in_; }

    // Internal to the run (its output task and timers).
    // The silence timer: closes the input when no event came meanwhile.
    void close_if_silent() const;
    // The waiting watcher, at the nearest scheduled-job expiry or in 15 s.
    enum class Vigilancia { AlVencer, EnQuince };
    void vigilar_espera(Vigilancia modo) const;
    void notify_exit() const;
    // Runs `f` with the calling thread's runtime, else the run's.
    void con_runtime(const std::function<void(const rt::Handle&)>& f) const;

  private:
    // Writes a finished line when the run has a writer; drops it otherwise.
    void enviar_linea(std::string linea) const;
    void fallar(rt::Sender<Item>& canal, const std::shared_ptr<std::atomic<bool>>& terminado,
                RunnerError error) const;
    void descartar_antes_de_lanzar() const;

    std::shared_ptr<Interno> in_;
};

// Signals the run's process group: SIGINT at once, then SIGTERM and SIGKILL
// after their delays while the same process still runs.
void detener(const ClaudeRunner& runner, uint32_t pid);

// The receiving side of one run.
class RunStream {
  public:
    RunStream(rt::Receiver<Item> receptor, ClaudeRunner runner,
              std::shared_ptr<std::atomic<bool>> terminado);
    RunStream(RunStream&& o) noexcept;
    RunStream& operator=(RunStream&&) = delete;
    // Dropping an unfinished stream stops the run.
    ~RunStream();

    // The next item; nothing once the run ended and every item was taken.
    rt::Async<std::optional<Item>> next_event();
    const ClaudeRunner& runner() const { return *runner_; }

  private:
    rt::Receiver<Item> receptor_;
    std::optional<ClaudeRunner> runner_;
    std::shared_ptr<std::atomic<bool>> terminado_;
};

}  // namespace cc_cli::runner
