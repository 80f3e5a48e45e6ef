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

#include "assistant/cli/runner/claude_runner.h"
#include "base/rt/runtime.h"
#include "testing/fake_service.h"
#include "testing/processes.h"
#include "testing/require_claude.h"
#include "testing/temp_dir.h"

namespace runner_support {

namespace fs = std::filesystem;
namespace rt = lumvane::base::rt;
using lumvane::assistant::cli::runner::ClaudeRunner;
using lumvane::assistant::cli::runner::Durations;
using lumvane::assistant::cli::runner::Item;
using lumvane::assistant::cli::runner::RunRequest;
using lumvane::assistant::cli::runner::RunStream;
using namespace std::chrono_literals;

// Durations short enough for tests, long enough for the program.
inline Durations short_ones() {
    // Fields not set here keep their defaults, among them the sleep function, which a test can
    // replace in the returned copy.
    Durations d;
    d.silence = 3s;
    d.initial_wait = 300ms;
    d.expiry_margin = 100ms;
    d.review_pass = 300ms;
    d.suggestion = 300ms;
    d.until_sigterm = 200ms;
    d.until_sigkill = 200ms;
    d.drain = 300ms;
    return d;
}

// Polls until `done` (about 60 s at most): no test waits on a clock.
inline bool eventually(const std::function<bool()>& done) {
    return lumvane::testing::eventually(done, 60s);
}

using lumvane::testing::process_alive;

// Any item that is not a StreamEvent is reported as "RunnerError", without saying which error it
// was.
inline std::string kind(const Item& item) {
    if (auto* e = std::get_if<lumvane::assistant::cli::event::StreamEvent>(&item))
        return std::string(lumvane::assistant::cli::event::name(*e));
    return "RunnerError";
}

// Returns null both for an error item and for an event of another type. The pointer leads into the
// item itself, so it is valid only as long as that item lives.
template <class T>
const T* as_(const Item& item) {
    auto* e = std::get_if<lumvane::assistant::cli::event::StreamEvent>(&item);
    return e ? std::get_if<T>(e) : nullptr;
}

class RunnerFixture : public ::testing::Test {
  protected:
    // The paths were already computed when the fixture was built; here the two folders are
    // created, since a run needs an existing project folder.
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(project);
    }

    bool has_program() const { return fs::exists(program); }

    // The fake service, started on first use.
    lumvane::testing::FakeService& service() {
        // Created once per test and kept until the fixture is destroyed, so the returned reference
        // stays valid for the whole test.
        if (!service_)
            service_ = std::make_unique<lumvane::testing::FakeService>(
                "claude_service.py", std::vector<std::string>{"fijo", log.string()});
        return *service_;
    }

    // Asking for this environment starts the fake service, because its address is needed for the
    // base URL. HOME and the configuration folder point into the temporary folder, which keeps the
    // user's own files out of the run.
    lumvane::assistant::cli::runner::Environment environment() {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"ANTHROPIC_API_KEY", "sk-test"},
                {"ANTHROPIC_BASE_URL", service().base_url()},
                {"DISABLE_AUTOUPDATER", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
    }

    ClaudeRunner claude(Durations d = short_ones()) {
        return ClaudeRunner(program, {}, environment(), std::move(d));
    }

    // The stand-in in one of its stream-json scenarios.
    ClaudeRunner standin(const std::string& scenario, Durations d = short_ones()) {
        // The -B flag stops Python from writing bytecode files beside the script. The scenario
        // comes right after the script's path. STANDIN_PIDS names the same file that
        // standin_pids() reads, so the two must change together.
        return ClaudeRunner(
            "/usr/bin/python3",
            {"-B", (lumvane::testing::fakes_dir() / "claude_standin.py").string(), scenario},
            {{"PATH", "/usr/bin:/bin"},
             {"HOME", home.string()},
             {"STANDIN_PIDS", (dir.path() / "pids").string()}},
            std::move(d));
    }

    // Sets the least a run here needs; tests change other fields in the returned copy before
    // launching.
    RunRequest request_(const std::string& prompt) {
        RunRequest r;
        r.prompt = prompt;
        r.folder = project.string();
        r.permission_mode = "manual";
        return r;
    }

    // The guard makes the fixture's runtime the current one while run() is called, as the test
    // thread does not belong to it. It is released on return, and the stream is used afterwards
    // without it.
    RunStream launch(const ClaudeRunner& runner, RunRequest r) {
        rt::Enter inside(runtime.handle());
        return runner.run(std::move(r));
    }

    std::optional<Item> next_one(RunStream& s) {
        // Blocks the test thread until an item arrives; an empty result means the stream has
        // ended.
        return rt::block_on(runtime.handle(), s.next_event());
    }

    // Every item until the stream ends; `every` sees each one as it comes.
    std::vector<Item> todo(RunStream& s, const std::function<void(const Item&)>& every = {}) {
        std::vector<Item> items;
        // There is no time limit here: a stream that never ends would block the test. The callback
        // sees the item before it is moved into the result.
        while (auto item = next_one(s)) {
            if (every) every(*item);
            items.push_back(std::move(*item));
        }
        return items;
    }

    // A snapshot of the file at the time of the call: a missing file gives an empty list, and
    // reading stops at the first thing that is not a number.
    std::vector<int> standin_pids() {
        std::vector<int> pids;
        std::ifstream f(dir.path() / "pids");
        for (int p; f >> p;) pids.push_back(p);
        return pids;
    }

    // Must stay ahead of the paths, whose initializers use it. Being first, it is also destroyed
    // last, after the runtime and the service.
    lumvane::testing::TempDir dir;
    fs::path home = dir.path() / "casa";
    fs::path project = dir.path() / "proyecto";
    fs::path log = dir.path() / "peticiones.jsonl";
    fs::path program = LUMVANE_CLAUDE_PROGRAM;
    rt::Runtime runtime{{.name = "prueba", .workers = 2}};

  private:
    // Declared last, so the service goes away first, while the runtime and the folder with its log
    // still exist.
    std::unique_ptr<lumvane::testing::FakeService> service_;
};

}  // namespace runner_support
