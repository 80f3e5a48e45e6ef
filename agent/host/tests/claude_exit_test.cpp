// The end of the engine while chats are mid-reply: every program it started
// has ended by the time the engine has exited, or within seconds of its
// death when it was killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>

#include "claude_fixture.h"
#include "testing/processes.h"

namespace {

namespace fs = std::filesystem;
using lumvane::base::json;

class ClaudeExit : public lumvane::host::testing::ClaudeEngine,
                   public ::testing::WithParamInterface<bool> {};

TEST_P(ClaudeExit, EndsEveryProgramBeforeExiting) {
    const bool by_request = GetParam();
    // A shell around the program, so that each chat runs a shell and a claude
    // process, both working in the repository.
    const fs::path wrapper = root / "claude-envuelto";
    lumvane::testing::write_file(wrapper,
                                 "#!/bin/sh\n'" + program.string() + "' \"$@\"\nexit $?\n");
    fs::permissions(wrapper, fs::perms(0755));
    ASSERT_EQ(result("claude.setPath", {{"path", wrapper.string()}}), json({{"ok", true}}));

    const auto in_repo = [&](const lumvane::testing::ProcessInfo& p) {
        return p.cwd == repo || p.cwd.string().starts_with(repo.string() + "/");
    };
    std::vector<std::string> chats;
    for (int i = 0; i < 3; ++i) {
        chats.push_back(open_chat(repo_id));
        EXPECT_EQ(
            result("claude.send", {{"chatId", chats.back()}, {"text", "[escenario:hold] sigue"}}),
            json({{"ok", true}}));
    }
    for (const std::string& chat : chats)
        wait_event(chat, [](const json& e) { return e["state"]["streamingText"] != ""; });
    ASSERT_GE(lumvane::testing::live_processes(in_repo).size(), 6u);

    if (by_request) {
        engine->request("fin", "agent.shutdown");
    } else {
        engine->close_input();
    }
    // Read to the end, so that the engine never waits on a full pipe.
    while (engine->read_line(std::chrono::seconds(60))) {
    }
    EXPECT_EQ(engine->wait(), 0);
    std::string left;
    for (const auto& p : lumvane::testing::live_processes(in_repo))
        left += std::to_string(p.pid) + " " + p.command_line + "\n";
    EXPECT_EQ(left, "");
}

class ClaudeKilled : public lumvane::host::testing::ClaudeEngine {};

// Killed outright, the engine can end nothing itself: still the program and
// the shell it left working in the background end within seconds.
TEST_F(ClaudeKilled, NothingOfAChatOutlivesTheEngine) {
    const auto in_repo = [&](const lumvane::testing::ProcessInfo& p) {
        return p.cwd == repo || p.cwd.string().starts_with(repo.string() + "/");
    };
    const auto background = [&](const lumvane::testing::ProcessInfo& p) {
        return in_repo(p) && p.command_line.starts_with("sleep 120");
    };
    const std::string chat = open_chat(repo_id);
    EXPECT_EQ(result("claude.send", {{"chatId", chat},
                                     {"text", "[escenario:bash-background-long] espera"},
                                     {"permissionMode", "default"}}),
              json({{"ok", true}}));
    // The command may need the user's leave first.
    std::set<std::string> answered;
    size_t seen = 0;
    for (int quiet = 0; lumvane::testing::live_processes(background).empty();) {
        if (auto line = engine->read_line(std::chrono::milliseconds(100))) {
            quiet = 0;
            json v = json::parse(*line);
            if (v.value("method", "") == "claude.event") events.push_back(v["params"]);
        } else {
            ASSERT_LT(++quiet, 600) << "the background command never started";
        }
        for (; seen < events.size(); ++seen) {
            const json p = events[seen]["state"]["permission"];
            if (events[seen]["chatId"] == chat && p.is_object() &&
                answered.insert(p["requestId"].get<std::string>()).second) {
                EXPECT_EQ(
                    result("claude.permission",
                           {{"chatId", chat}, {"requestId", p["requestId"]}, {"choice", "allow"}}),
                    json({{"ok", true}}));
            }
        }
    }
    const auto left = lumvane::testing::live_processes(in_repo);
    ASSERT_GE(left.size(), 3u);  // the program, the shell and its sleep

    ASSERT_EQ(::kill(engine->pid(), SIGKILL), 0);
    engine->wait();
    EXPECT_TRUE(lumvane::testing::eventually(
        [&] { return lumvane::testing::live_processes(in_repo).empty(); },
        std::chrono::seconds(5)));
    std::string alive;
    for (const auto& p : lumvane::testing::live_processes(in_repo)) {
        alive += std::to_string(p.pid) + " " + p.command_line.substr(0, 200) + "\n";
        ::kill(p.pid, SIGKILL);  // nothing left behind for the next tests
    }
    EXPECT_EQ(alive, "");
}

INSTANTIATE_TEST_SUITE_P(Host, ClaudeExit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shutdown" : "EndOfInput";
                         });

}  // namespace
