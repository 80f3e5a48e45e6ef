// The runner handle and the launch of a run.
#include <sys/stat.h>

#include <chrono>

#include "assistant/cli/runner/claude_args.h"
#include "assistant/cli/runner/lineas.h"
#include "salida.h"

namespace cc_cli::runner {

namespace fs = std::filesystem;
using lumvane::base::Supervision;

rt::Async<void> escritor(lumvane::base::UniqueFd tuberia, rt::Receiver<Escritura> items);

// Milliseconds of wall-clock time since the Unix epoch; a clock set before it gives 0, not a
// negative number.
int64_t ahora_ms() {
    auto desde = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde).count();
    return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

// The state sits behind a shared pointer, so the copies of the handle given to the stream and to
// Salida work on one Interno, and const methods can still change it.
ClaudeRunner::ClaudeRunner(fs::path programa, std::vector<std::string> argumentos, Entorno entorno,
                           Duraciones duraciones)
    : in_(std::make_shared<Interno>()) {
    in_->programa = std::move(programa);
    in_->argumentos = std::move(argumentos);
    in_->entorno = std::move(entorno);
    in_->duraciones = std::move(duraciones);
}

// viejo is declared before the lock and so destroyed after the mutex is released: the destructors
// of the old callback's captures never run under it. The two setters below keep the same order.
void ClaudeRunner::al_salir(std::function<void()> f) const {
    std::function<void()> viejo;
    std::lock_guard lock(in_->mutex);
    viejo = std::exchange(in_->estado.al_salir, std::move(f));
}

void ClaudeRunner::al_cambiar(std::function<void()> f) const {
    std::function<void()> viejo;
    std::lock_guard lock(in_->mutex);
    viejo = std::exchange(in_->estado.al_cambiar, std::move(f));
}

void ClaudeRunner::al_sugerir(std::function<void(const std::string&)> f) const {
    std::function<void(const std::string&)> viejo;
    std::lock_guard lock(in_->mutex);
    viejo = std::exchange(in_->estado.al_sugerir, std::move(f));
}

// The callback is copied under the mutex and called with it free, so it may use the runner without
// waiting for a lock its own thread holds.
void ClaudeRunner::notify_exit() const {
    std::function<void()> f;
    {
        std::lock_guard lock(in_->mutex);
        f = in_->estado.al_salir;
    }
    if (f) f();
}

// Gives up the messages meant for a run that will not start. The newest entries of en_cola, as
// many as there are held lines, move to descartados; older ones stay queued.
void ClaudeRunner::descartar_antes_de_lanzar() const {
    std::lock_guard lock(in_->mutex);
    auto& e = in_->estado;
    size_t n = std::min(e.retenidas.size(), e.en_cola.size());
    e.retenidas.clear();
    // With 5 queued and 2 held, n is 2: the last 2 move and the first 3 stay. The min keeps the
    // iterator inside the queue when more lines are held than queued.
    e.descartados.insert(e.descartados.end(), e.en_cola.end() - static_cast<std::ptrdiff_t>(n),
                         e.en_cola.end());
    e.en_cola.erase(e.en_cola.end() - static_cast<std::ptrdiff_t>(n), e.en_cola.end());
    e.acepta = false;
    e.entrada_lista = true;
}

// The order matters: the state is settled before the reader can see the error, terminado is set
// before the exit callback runs, and the sender goes last, after the error is in the channel.
void ClaudeRunner::fallar(rt::Sender<Item>& canal,
                          const std::shared_ptr<std::atomic<bool>>& terminado,
                          RunnerError error) const {
    descartar_antes_de_lanzar();
    canal.send(Item(std::move(error)));
    terminado->store(true);
    notify_exit();
    canal.reset();
}

// Prefers the calling thread's runtime and falls back on the one saved by run; with neither, f is
// not called.
void ClaudeRunner::con_runtime(const std::function<void(const rt::Handle&)>& f) const {
    auto h = rt::Handle::current();
    if (!h) {
        std::lock_guard lock(in_->mutex);
        h = in_->runtime;
    }
    if (h) f(*h);
}

namespace {

// stat follows symbolic links, so a link to a program passes. One execute bit of the three is
// enough: mode 0644 fails, 0755 passes.
bool es_ejecutable(const fs::path& programa) {
    struct stat st {};
    if (::stat(programa.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

RunStream ClaudeRunner::run(RunRequest r) const {
    auto [canal, receptor] = rt::channel<Item>();
    auto terminado = std::make_shared<std::atomic<bool>>(false);
    RunStream stream(std::move(receptor), *this, terminado);

    // From here on each early return hands back a stream that is already finished, so the caller
    // has one way to learn of a failure.
    if (!es_ejecutable(in_->programa)) {
        fallar(canal, terminado, {RunnerError::NotFound{}});
        return stream;
    }
    std::error_code ec;
    if (!fs::is_directory(r.folder, ec)) {
        fallar(canal, terminado,
               {RunnerError::Launch{"La carpeta del proyecto no existe: " + r.folder}});
        return stream;
    }
    auto runtime = rt::Handle::current();
    {
        std::unique_lock lock(in_->mutex);
        if (in_->estado.parar) {
            // descartar_antes_de_lanzar and notify_exit take this mutex themselves, so it must be
            // free first. A stop is no error: the stream ends without an item.
            lock.unlock();
            descartar_antes_de_lanzar();
            terminado->store(true);
            notify_exit();
            return stream;
        }
        if (runtime) in_->runtime = runtime;
    }
    if (!runtime) {
        // A programming error of the caller: the run's tasks need a runtime.
        fallar(canal, terminado, {RunnerError::Launch{"no hay un runtime asíncrono en este hilo"}});
        return stream;
    }

    Supervision orden;
    orden.spawn.program = in_->programa.string();
    orden.spawn.args = in_->argumentos;
    for (auto& a : claude_args::construir(r)) orden.spawn.args.push_back(std::move(a));
    orden.spawn.cwd = r.folder;
    // A copy, so that the variable set for this run does not stay in the runner's environment for
    // the next.
    auto entorno = in_->entorno;
    if (r.disable_auto_memory) entorno["CLAUDE_CODE_DISABLE_AUTO_MEMORY"] = "1";
    orden.spawn.env = std::move(entorno);
    orden.keep_stdin = true;
    orden.drain = in_->duraciones.vaciado;
    orden.output_cap = 0;  // the output task keeps what it needs itself
    auto salida = std::make_shared<Salida>(*this, r, canal, terminado);
    orden.on_stdout = [salida](std::string_view trozo) { salida->salida(trozo); };
    orden.on_stderr = [salida](std::string_view trozo) { salida->errores(trozo); };

    auto hijo = proceso::reintentando(orden, in_->duraciones.dormir);
    // Drops the callbacks held here, and with them their shares of salida. On failure salida is
    // reset too, so its sender does not outlive the one fallar closes.
    orden = Supervision();
    if (!hijo) {
        salida.reset();
        fallar(canal, terminado, {RunnerError::Launch{hijo.error()}});
        return stream;
    }
    const auto pid = static_cast<uint32_t>(hijo->pid());

    auto [entrada, items] = rt::channel<Escritura>();
    runtime->spawn(escritor(hijo->take_stdin(), std::move(items)));

    bool parar;
    std::optional<rt::Task> espera;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->estado;
        e.pid = pid;
        e.en_marcha = true;
        e.entrada = entrada;
        // Entries beyond the number of held lines are left from before and go. With 5 queued and 2
        // held, the first 3 are erased.
        if (e.en_cola.size() > e.retenidas.size())
            e.en_cola.erase(e.en_cola.begin(),
                            e.en_cola.end() - static_cast<std::ptrdiff_t>(e.retenidas.size()));
        e.acepta = true;
        e.eventos = 0;
        e.persistente = r.remote_control;
        e.tareas_vivas.clear();
        e.programados = programados::Programados();
        espera = std::exchange(e.espera, std::nullopt);
        e.datos_pendientes.reset();
        e.ocupado = true;
        e.segundo_plano.clear();
        e.esperando = false;
        // Read again because a stop may have come while the child was starting, after the first
        // check.
        parar = e.parar;
    }
    if (espera) espera->abort();
    if (parar) detener(*this, pid);
    if (r.remote_control) set_remote_control(true, r.remote_control_name);
    if (!r.prompt.empty()) entrada.send({Escritura::Linea{lineas::mensaje_usuario(r.prompt)}});
    std::vector<std::string> retenidas;
    {
        // The flag and the list change in one hold, so nobody holding the mutex sees the input
        // ready with lines still held. They are sent after the prompt.
        std::lock_guard lock(in_->mutex);
        in_->estado.entrada_lista = true;
        retenidas.swap(in_->estado.retenidas);
    }
    for (auto& linea : retenidas) entrada.send({Escritura::Linea{std::move(linea)}});

    // The wait blocks, so it runs apart from the async tasks. The job owns the child and keeps
    // salida alive until fin has run, also after a stop.
    runtime->run_blocking(rt::Job([hijo = std::move(*hijo), salida]() mutable {
        auto final = hijo.wait();
        salida->fin(final);
    }));
    return stream;
}

}  // namespace cc_cli::runner
