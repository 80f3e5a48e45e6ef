#pragma once
// Runs of the real claude program (and of the stand-in) against the scripted
// fake of its service, sealed in a temporary home folder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/rt/runtime.h"
#include "assistant/cli/runner/claude_runner.h"
#include "testing/fake_service.h"
#include "testing/processes.h"
#include "testing/require_claude.h"
#include "testing/temp_dir.h"

namespace runner_support {

namespace fs = std::filesystem;
namespace rt = lumvane::base::rt;
using cc_cli::runner::ClaudeRunner;
using cc_cli::runner::Duraciones;
using cc_cli::runner::Item;
using cc_cli::runner::RunRequest;
using cc_cli::runner::RunStream;
using namespace std::chrono_literals;

// Durations short enough for tests, long enough for the program.
inline Duraciones cortas() {
    Duraciones d;
    d.silencio = 3s;
    d.espera_inicial = 300ms;
    d.margen_caducidad = 100ms;
    d.repaso = 300ms;
    d.sugerencia = 300ms;
    d.hasta_sigterm = 200ms;
    d.hasta_sigkill = 200ms;
    d.vaciado = 300ms;
    return d;
}

// Polls until `done` (about 60 s at most): no test waits on a clock.
inline bool eventually(const std::function<bool()>& done) {
    return lumvane::testing::eventually(done, 60s);
}

using lumvane::testing::process_alive;

inline std::string tipo(const Item& item) {
    if (auto* e = std::get_if<cc_cli::evento::StreamEvent>(&item))
        return std::string(cc_cli::evento::nombre(*e));
    return "RunnerError";
}

template <class T>
const T* como(const Item& item) {
    auto* e = std::get_if<cc_cli::evento::StreamEvent>(&item);
    return e ? std::get_if<T>(e) : nullptr;
}

class RunnerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(proyecto);
    }

    bool hay_programa() const { return fs::exists(programa); }

    // The fake service, started on first use.
    lumvane::testing::FakeService& servicio() {
        if (!servicio_)
            servicio_ = std::make_unique<lumvane::testing::FakeService>(
                "claude_service.py", std::vector<std::string>{"fijo", log.string()});
        return *servicio_;
    }

    cc_cli::runner::Entorno entorno() {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"ANTHROPIC_API_KEY", "sk-test"},
                {"ANTHROPIC_BASE_URL", servicio().base_url()},
                {"DISABLE_AUTOUPDATER", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
    }

    ClaudeRunner claude(Duraciones d = cortas()) {
        return ClaudeRunner(programa, {}, entorno(), std::move(d));
    }

    // The stand-in in one of its stream-json scenarios.
    ClaudeRunner standin(const std::string& escenario, Duraciones d = cortas()) {
        return ClaudeRunner(
            "/usr/bin/python3",
            {"-B", (lumvane::testing::fakes_dir() / "claude_standin.py").string(), escenario},
            {{"PATH", "/usr/bin:/bin"},
             {"HOME", home.string()},
             {"STANDIN_PIDS", (dir.path() / "pids").string()}},
            std::move(d));
    }

    RunRequest peticion(const std::string& prompt) {
        RunRequest r;
        r.prompt = prompt;
        r.folder = proyecto.string();
        r.permission_mode = "manual";
        return r;
    }

    RunStream lanzar(const ClaudeRunner& runner, RunRequest r) {
        rt::Enter dentro(runtime.handle());
        return runner.run(std::move(r));
    }

    std::optional<Item> siguiente(RunStream& s) {
        return rt::block_on(runtime.handle(), s.next_event());
    }

    // Every item until the stream ends; `cada` sees each one as it comes.
    std::vector<Item> todo(RunStream& s, const std::function<void(const Item&)>& cada = {}) {
        std::vector<Item> items;
        while (auto item = siguiente(s)) {
            if (cada) cada(*item);
            items.push_back(std::move(*item));
        }
        return items;
    }

    std::vector<int> pids_del_standin() {
        std::vector<int> pids;
        std::ifstream f(dir.path() / "pids");
        for (int p; f >> p;) pids.push_back(p);
        return pids;
    }

    lumvane::testing::TempDir dir;
    fs::path home = dir.path() / "casa";
    fs::path proyecto = dir.path() / "proyecto";
    fs::path log = dir.path() / "peticiones.jsonl";
    fs::path programa = LUMVANE_CLAUDE_PROGRAM;
    rt::Runtime runtime{{.name = "prueba", .workers = 2}};

  private:
    std::unique_ptr<lumvane::testing::FakeService> servicio_;
};

}  // namespace runner_support
