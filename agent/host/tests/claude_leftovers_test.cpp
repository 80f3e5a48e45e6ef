// What a chat's program starts, even in a session of its own, ends when the
// chat is closed, when the engine shuts down and when the engine dies, also
// when one of the program's guards was killed first or with the engine; and
// it outlives the program itself while its chat lasts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "claude_fixture.h"
#include "testing/processes.h"

namespace {

namespace fs = std::filesystem;
using lumvane::base::json;
using lumvane::testing::ProcessInfo;

class ChatLeftovers : public lumvane::host::testing::ClaudeEngine {
  protected:
    void TearDown() override {
        // Whatever a failing test left running; a test skipped before its
        // repository was made has nothing of its own to end.
        if (!repo.empty())
            for (const ProcessInfo& p : lumvane::testing::live_processes(ours))
                ::kill(p.pid, SIGKILL);
        ClaudeEngine::TearDown();
    }

    std::string sleep_command() { return lumvane::testing::unique_sleep(++sleeps); }

    // The chat runs the Bash command `sh ../orden.sh`, allowed once; the
    // script is written as the leave is asked, when the program and its
    // guards run. Returns once the turn has ended.
    void run_script(const std::string& chat, const std::function<std::string()>& script) {
        const size_t from = events.size();
        EXPECT_EQ(result("claude.send", {{"chatId", chat},
                                         {"text", "[escenario:orden] haz la prueba"},
                                         {"permissionMode", "default"}}),
                  json({{"ok", true}}));
        std::set<std::string> answered;
        bool working = false;
        for (size_t i = from;; ++i) {
            while (i >= events.size()) {
                read();
                if (HasFatalFailure()) return;
            }
            const json& e = events[i];
            if (e["chatId"] != chat) continue;
            const json p = e["state"]["permission"];
            if (p.is_object() && answered.insert(p["requestId"].get<std::string>()).second) {
                lumvane::testing::write_file(root / "orden.sh", script());
                EXPECT_EQ(
                    result("claude.permission",
                           {{"chatId", chat}, {"requestId", p["requestId"]}, {"choice", "allow"}}),
                    json({{"ok", true}}));
            }
            if (e["state"]["running"] == true) working = true;
            if (working && e["state"]["running"] == false) return;
        }
    }

    // The program's guards: the engine's child, and its child.
    pid_t outer_guard() {
        for (const ProcessInfo& p : lumvane::testing::live_processes(guard))
            if (p.parent == engine->pid()) return p.pid;
        return 0;
    }
    pid_t inner_guard() {
        const pid_t outer = outer_guard();
        for (const ProcessInfo& p : lumvane::testing::live_processes(guard))
            if (outer > 0 && p.parent == outer) return p.pid;
        return 0;
    }

    // What is left of the chats: their sleeps, and whatever works in the
    // repository (the program, its shells, its guards).
    std::string left() {
        std::string text;
        for (const ProcessInfo& p : lumvane::testing::live_processes(ours))
            text += std::to_string(p.pid) + " " + p.command_line.substr(0, 200) + "\n";
        return text;
    }
    // Polls for five seconds of the clock at most.
    static bool within_five_seconds(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool nothing_left() {
        return within_five_seconds([&] { return left().empty(); });
    }
    bool running(const std::string& command) {
        return !lumvane::testing::live_processes([&](const ProcessInfo& p) {
                    return p.command_line.starts_with(command);
                }).empty();
    }
    // A shell's background job may still be between fork and exec when the
    // turn ends: its sleep shows up a moment later.
    bool started(const std::string& command) {
        return lumvane::testing::eventually([&] { return running(command); });
    }

    int sleeps = 0;
    const std::function<bool(const ProcessInfo&)> ours = [this](const ProcessInfo& p) {
        for (int n = 1; n <= sleeps; ++n)
            if (p.command_line.find(lumvane::testing::unique_sleep(n)) != std::string::npos)
                return true;
        return !repo.empty() && (p.cwd == repo || p.cwd.string().starts_with(repo.string() + "/"));
    };
    const std::function<bool(const ProcessInfo&)> guard = [](const ProcessInfo& p) {
        return p.name == "lumvane-guard";
    };
};

enum class End {
    EngineKilled,
    Shutdown,
    OuterGuardKilledByTheProgram,
    InnerGuardKilledByTheProgram,
    EngineAndOuterGuardKilled,
    EngineAndInnerGuardKilled,
    // The program keeps its inner guard stopped, then the engine is killed.
    EngineKilledWhileTheInnerGuardIsKeptStopped,
};

class ChatLeftoversAtTheEnd : public ChatLeftovers, public ::testing::WithParamInterface<End> {};

// The program starts a sleep in a session of its own and another in the
// background of its shell, both left behind when the command returns.
TEST_P(ChatLeftoversAtTheEnd, NothingIsLeftAfterFiveSeconds) {
    const End end = GetParam();
    const std::string detached = sleep_command(), background = sleep_command();
    const std::string chat = open_chat(repo_id);
    pid_t outer = 0, inner = 0;
    run_script(chat, [&] {
        outer = outer_guard();
        inner = inner_guard();
        std::string kill;
        if (end == End::OuterGuardKilledByTheProgram) kill = "kill -9 " + std::to_string(outer);
        if (end == End::InnerGuardKilledByTheProgram) kill = "kill -9 " + std::to_string(inner);
        if (end == End::EngineKilledWhileTheInnerGuardIsKeptStopped)
            kill = "(setsid sh -c 'while :; do kill -STOP " + std::to_string(inner) +
                   "; done' >/dev/null 2>&1 &)";
        return "(setsid " + detached + " >/dev/null 2>&1 &)\n" + background +
               " >/dev/null 2>&1 &\n" + kill + "\necho listo\n";
    });
    ASSERT_FALSE(HasFatalFailure());
    if (end == End::OuterGuardKilledByTheProgram || end == End::EngineAndOuterGuardKilled) {
        ASSERT_GT(outer, 0);
    }
    if (end == End::InnerGuardKilledByTheProgram || end == End::EngineAndInnerGuardKilled ||
        end == End::EngineKilledWhileTheInnerGuardIsKeptStopped) {
        ASSERT_GT(inner, 0);
    }
    if (end != End::OuterGuardKilledByTheProgram && end != End::InnerGuardKilledByTheProgram) {
        // The turn is over, its sleeps still run.
        ASSERT_TRUE(started(detached)) << left();
        ASSERT_TRUE(started(background)) << left();
    }

    if (end == End::Shutdown) {
        engine->request("fin", "agent.shutdown");
        while (engine->read_line(std::chrono::seconds(60))) {
        }
        EXPECT_EQ(engine->wait(), 0);
    } else {
        ASSERT_EQ(::kill(engine->pid(), SIGKILL), 0);
        if (end == End::EngineAndOuterGuardKilled) ::kill(outer, SIGKILL);
        if (end == End::EngineAndInnerGuardKilled) ::kill(inner, SIGKILL);
        engine->wait();
    }
    EXPECT_TRUE(nothing_left()) << left();
}

INSTANTIATE_TEST_SUITE_P(Host, ChatLeftoversAtTheEnd,
                         ::testing::Values(End::EngineKilled, End::Shutdown,
                                           End::OuterGuardKilledByTheProgram,
                                           End::InnerGuardKilledByTheProgram,
                                           End::EngineAndOuterGuardKilled,
                                           End::EngineAndInnerGuardKilled,
                                           End::EngineKilledWhileTheInnerGuardIsKeptStopped),
                         [](const ::testing::TestParamInfo<End>& info) {
                             switch (info.param) {
                                 case End::EngineKilled:
                                     return "EngineKilled";
                                 case End::Shutdown:
                                     return "Shutdown";
                                 case End::OuterGuardKilledByTheProgram:
                                     return "OuterGuardKilledByTheProgram";
                                 case End::InnerGuardKilledByTheProgram:
                                     return "InnerGuardKilledByTheProgram";
                                 case End::EngineAndOuterGuardKilled:
                                     return "EngineAndOuterGuardKilled";
                                 case End::EngineAndInnerGuardKilled:
                                     return "EngineAndInnerGuardKilled";
                                 case End::EngineKilledWhileTheInnerGuardIsKeptStopped:
                                     return "EngineKilledWhileTheInnerGuardIsKeptStopped";
                             }
                             return "";
                         });

// Two chats each leave a sleep in a session of its own: closing one ends its
// sleep (and its program, idle since the turn ended), not the other's.
TEST_F(ChatLeftovers, ClosingAChatEndsWhatItLeftAndNothingOfAnother) {
    const std::string first = open_chat(repo_id), second = open_chat(repo_id);
    const std::string first_sleep = sleep_command(), second_sleep = sleep_command();
    run_script(first, [&] { return "(setsid " + first_sleep + " >/dev/null 2>&1 &)\n"; });
    run_script(second, [&] { return "(setsid " + second_sleep + " >/dev/null 2>&1 &)\n"; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(started(first_sleep)) << left();
    ASSERT_TRUE(started(second_sleep)) << left();

    EXPECT_EQ(result("claude.close", {{"chatId", first}}), json({{"ok", true}}));
    EXPECT_TRUE(within_five_seconds([&] { return !running(first_sleep); })) << left();
    EXPECT_TRUE(running(second_sleep)) << left();

    EXPECT_EQ(result("claude.close", {{"chatId", second}}), json({{"ok", true}}));
    EXPECT_TRUE(nothing_left()) << left();
}

}  // namespace
