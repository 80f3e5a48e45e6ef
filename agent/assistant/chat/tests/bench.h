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

#include "assistant/account/preferences.h"
#include "assistant/chat/model.h"
#include "assistant/service/config.h"
#include "base/json.h"
#include "base/rt/runtime.h"
#include "testing/fake_service.h"
#include "testing/processes.h"
#include "testing/require_claude.h"
#include "testing/temp_dir.h"

namespace bench {

namespace fs = std::filesystem;
namespace rt = lumvane::base::rt;
using lumvane::assistant::chat::model::ChatModel;
using lumvane::assistant::chat::model::Dependencies;
using lumvane::assistant::chat::model::State;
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
inline void write(const fs::path& p, const std::vector<json>& records) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    for (const json& r : records) out << r.dump() << "\n";
}

// Every text inside a JSON value.
inline void texts(const json& v, std::vector<std::string>& out) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    if (v.is_structured())
        for (const json& child : v) texts(child, out);
}

// A writer that lets every open of a FIFO go through as soon as it is opened
// for reading, once allowed to.
class Gate {
  public:
    explicit Gate(fs::path fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] {
            while (!end_) {
                int fd = open_ ? ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK) : -1;
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~Gate() {
        end_ = true;
        thread_.join();
    }
    void open() { open_ = true; }

  private:
    fs::path fifo_;
    std::atomic<bool> open_ = false;
    std::atomic<bool> end_ = false;
    std::thread thread_;
};

class Bench : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(project);
        fs::create_directories(data);
    }

    // A shell the program started in the background lives in a session of its
    // own, so it outlives the program a test ends; whatever still works in the
    // test's folder ends with the test.
    void TearDown() override {
        std::error_code ec;
        const std::string root = fs::weakly_canonical(dir.path(), ec).string() + "/";
        const auto inside = [&](const lumvane::testing::ProcessInfo& p) {
            return p.pid != ::getpid() && (p.cwd.string() + "/").starts_with(root);
        };
        EXPECT_TRUE(lumvane::testing::eventually([&] {
            const auto remaining = lumvane::testing::live_processes(inside);
            for (const auto& p : remaining) ::kill(p.pid, SIGKILL);
            return remaining.empty();
        }));
    }

    bool has_program() const { return fs::exists(program); }

    // The scripted fake, started on first use, with this folder's scenarios.
    lumvane::testing::FakeService& service() {
        if (!service_)
            service_ = std::make_unique<lumvane::testing::FakeService>(
                "claude_service.py",
                std::vector<std::string>{"fijo", log.string(), ENGINE_TEST_SCENARIOS});
        return *service_;
    }

    // What the engine's own environment holds in a sealed test.
    lumvane::assistant::service::Environment engine_environment(bool with_service) {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
                {"ANTHROPIC_API_KEY", "sk-test"},
                {"ANTHROPIC_BASE_URL",
                 with_service ? service().base_url() : std::string("http://127.0.0.1:9")},
                {"DISABLE_AUTOUPDATER", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
    }

    // The services the facade's model factory gives a model.
    std::shared_ptr<Dependencies> dependencies(bool with_service = false) {
        const fs::path configured = has_program() ? program : fs::path("/bin/true");
        auto config = lumvane::assistant::service::Config::detect_in(
            configured, data, engine_environment(with_service), {});
        EXPECT_TRUE(config);
        auto deps = std::make_shared<Dependencies>();
        auto cli = Dependencies::cli(
            lumvane::assistant::account::cli::ClaudeCli{config->cli, config->args, config->env});
        deps->new_runner = cli.new_runner;
        deps->cli_version = cli.cli_version;
        deps->home = config->home;
        deps->claude_dir = config->home / ".claude";
        deps->prefs = prefs;
        deps->projects = config->home / ".claude" / "projects";
        // Each test keeps its own process-wide stores, so tests never meet.
        deps->own_run_ends = lumvane::assistant::chat::types::OwnRunEnds();
        deps->drafts = std::make_shared<lumvane::assistant::chat::types::Drafts>();
        return deps;
    }

    // A model made on the test's runtime, so its effects run there.
    ChatModel model(std::shared_ptr<const Dependencies> deps) {
        return ChatModel::create(std::move(deps), data / "claude-chats", runtime.handle());
    }
    ChatModel model() { return model(dependencies()); }

    template <class T>
    T await_for(rt::Async<T> task) {
        return rt::block_on(runtime.handle(), std::move(task));
    }

    fs::path projects() const { return home / ".claude" / "projects"; }

    lumvane::testing::TempDir dir;
    fs::path home = dir.path() / "casa";
    fs::path data = dir.path() / "datos";
    fs::path project = dir.path() / "proyecto";
    fs::path log = dir.path() / "peticiones.jsonl";
    fs::path program = LUMVANE_CLAUDE_PROGRAM;
    std::shared_ptr<lumvane::assistant::account::preferences::FileDefaults> prefs =
        std::make_shared<lumvane::assistant::account::preferences::FileDefaults>(
            data / "claude-preferencias.json");
    rt::Runtime runtime{{.name = "motor", .workers = 2}};

  private:
    std::unique_ptr<lumvane::testing::FakeService> service_;
};

}  // namespace bench
