#pragma once
// Chat models built the way the assistant facade builds them: a detected
// configuration, the real preferences file in the data folder and the data
// folder's "claude-chats", sealed in a temporary home folder; the pinned
// claude program against the scripted fake of its service when a test runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/rt/runtime.h"
#include "assistant/service/config.h"
#include "assistant/account/preferencias.h"
#include "assistant/chat/modelo.h"
#include "testing/fake_service.h"
#include "testing/processes.h"
#include "testing/require_claude.h"
#include "testing/temp_dir.h"

namespace banco {

namespace fs = std::filesystem;
namespace rt = lumvane::base::rt;
using engine::chat::modelo::ChatModel;
using engine::chat::modelo::Dependencias;
using engine::chat::modelo::Estado;
using lumvane::base::json;
using namespace std::chrono_literals;

// Polls until `done` (about 60 s at most); no test waits on a clock.
inline bool eventually(const std::function<bool()>& done) {
    return lumvane::testing::eventually(done, 60s);
}

// Transcript records as the assistant program writes them.
inline json user(const std::string& uuid, const std::string& text) {
    return {{"type", "user"},
            {"uuid", uuid},
            {"timestamp", "2026-01-01T10:00:00Z"},
            {"message", {{"role", "user"}, {"content", text}}}};
}
inline json assistant(const std::string& uuid, const std::string& text,
                      const std::string& timestamp = "2026-01-01T10:00:01Z") {
    return {{"type", "assistant"},
            {"uuid", uuid},
            {"timestamp", timestamp},
            {"message",
             {{"role", "assistant"},
              {"model", "claude-sonnet-4-5"},
              {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}
inline void escribir(const fs::path& p, const std::vector<json>& records) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    for (const json& r : records) out << r.dump() << "\n";
}

// Every text inside a JSON value.
inline void textos(const json& v, std::vector<std::string>& out) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    if (v.is_structured())
        for (const json& hijo : v) textos(hijo, out);
}

// A writer that lets every open of a FIFO go through as soon as it is opened
// for reading, once allowed to.
class Compuerta {
  public:
    explicit Compuerta(fs::path fifo) : fifo_(std::move(fifo)) {
        hilo_ = std::thread([this] {
            while (!fin_) {
                int fd = abierta_ ? ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK) : -1;
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~Compuerta() {
        fin_ = true;
        hilo_.join();
    }
    void abrir() { abierta_ = true; }

  private:
    fs::path fifo_;
    std::atomic<bool> abierta_ = false;
    std::atomic<bool> fin_ = false;
    std::thread hilo_;
};

class Banco : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(proyecto);
        fs::create_directories(datos);
    }

    // A shell the program started in the background lives in a session of its
    // own, so it outlives the program a test ends; whatever still works in the
    // test's folder ends with the test.
    void TearDown() override {
        std::error_code ec;
        const std::string raiz = fs::weakly_canonical(dir.path(), ec).string() + "/";
        const auto dentro = [&](const lumvane::testing::ProcessInfo& p) {
            return p.pid != ::getpid() && (p.cwd.string() + "/").starts_with(raiz);
        };
        EXPECT_TRUE(lumvane::testing::eventually([&] {
            const auto quedan = lumvane::testing::live_processes(dentro);
            for (const auto& p : quedan) ::kill(p.pid, SIGKILL);
            return quedan.empty();
        }));
    }

    bool hay_programa() const { return fs::exists(programa); }

    // The scripted fake, started on first use, with this folder's scenarios.
    lumvane::testing::FakeService& servicio() {
        if (!servicio_)
            servicio_ = std::make_unique<lumvane::testing::FakeService>(
                "claude_service.py",
                std::vector<std::string>{"fijo", log.string(), ENGINE_TEST_SCENARIOS});
        return *servicio_;
    }

    // What the engine's own environment holds in a sealed test.
    lumvane_claude::motor::Environment entorno_del_motor(bool con_servicio) {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
                {"ANTHROPIC_API_KEY", "sk-test"},
                {"ANTHROPIC_BASE_URL",
                 con_servicio ? servicio().base_url() : std::string("http://127.0.0.1:9")},
                {"DISABLE_AUTOUPDATER", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
    }

    // The services the facade's model factory gives a model.
    std::shared_ptr<Dependencias> dependencias(bool con_servicio = false) {
        const fs::path configurado = hay_programa() ? programa : fs::path("/bin/true");
        auto config = lumvane_claude::motor::Config::detectar_en(
            configurado, datos, entorno_del_motor(con_servicio), {});
        EXPECT_TRUE(config);
        auto deps = std::make_shared<Dependencias>();
        auto cli =
            Dependencias::cli(cuenta::cli::ClaudeCli{config->cli, config->args, config->env});
        deps->new_runner = cli.new_runner;
        deps->cli_version = cli.cli_version;
        deps->home = config->home;
        deps->claude_dir = config->home / ".claude";
        deps->prefs = prefs;
        deps->projects = config->home / ".claude" / "projects";
        // Each test keeps its own process-wide stores, so tests never meet.
        deps->own_run_ends = engine::chat::tipos::OwnRunEnds();
        deps->drafts = std::make_shared<engine::chat::tipos::Drafts>();
        return deps;
    }

    // A model made on the test's runtime, so its effects run there.
    ChatModel modelo(std::shared_ptr<const Dependencias> deps) {
        return ChatModel::crear(std::move(deps), datos / "claude-chats", runtime.handle());
    }
    ChatModel modelo() { return modelo(dependencias()); }

    template <class T>
    T esperar(rt::Async<T> tarea) {
        return rt::block_on(runtime.handle(), std::move(tarea));
    }

    fs::path projects() const { return home / ".claude" / "projects"; }

    lumvane::testing::TempDir dir;
    fs::path home = dir.path() / "casa";
    fs::path datos = dir.path() / "datos";
    fs::path proyecto = dir.path() / "proyecto";
    fs::path log = dir.path() / "peticiones.jsonl";
    fs::path programa = LUMVANE_CLAUDE_PROGRAM;
    std::shared_ptr<cuenta::preferencias::FileDefaults> prefs =
        std::make_shared<cuenta::preferencias::FileDefaults>(datos / "claude-preferencias.json");
    rt::Runtime runtime{{.name = "motor", .workers = 2}};

  private:
    std::unique_ptr<lumvane::testing::FakeService> servicio_;
};

}  // namespace banco
