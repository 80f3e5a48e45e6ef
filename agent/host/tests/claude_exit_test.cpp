// The end of the engine while chats are mid-reply: every program it started
// has ended by the time the engine has exited.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Host, ClaudeExit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shutdown" : "EndOfInput";
                         });

}  // namespace
