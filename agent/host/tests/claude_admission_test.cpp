// The limit of four chats at work holds when many sends arrive at once: the
// chats over it wait with the notice, and no more than four programs ever run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "claude_fixture.h"
#include "testing/processes.h"

namespace {

using lumvane::base::json;

class ClaudeAdmission : public lumvane::host::testing::ClaudeEngine {};

constexpr const char* kCap =
    "Ya hay varias respuestas en marcha a la vez, que es el máximo. Espera a que termine "
    "alguna, o detén una, para enviar.";

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "pid (name) state parent …": the name may hold anything.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return -1;
    return static_cast<pid_t>(std::atol(text.c_str() + close + 4));
}

TEST_F(ClaudeAdmission, ABurstOfSendsNeverRunsMoreThanFourPrograms) {
    // The engine's own children: a program's children show its command line
    // too for a moment, between their fork and their exec.
    const auto program = [&](const lumvane::testing::ProcessInfo& p) {
        return p.cwd == repo &&
               p.command_line.find("--input-format stream-json") != std::string::npos &&
               parent_of(p.pid) == engine->pid();
    };
    // Settings that take a moment to read before each turn starts, so that
    // the sends overlap.
    lumvane::testing::write_file(home / ".claude" / "settings.json",
                                 "{\"permissions\": {}" + std::string(6'000'000, ' ') + "}\n");
    std::vector<std::string> chats;
    for (int i = 0; i < 8; ++i) chats.push_back(open_chat(repo_id));
    // All eight before any answer is read.
    for (size_t i = 0; i < chats.size(); ++i)
        engine->request("envio" + std::to_string(i), "claude.send",
                        {{"chatId", chats[i]}, {"text", "[escenario:hold] sigue"}});

    // Until four chats stream and four show the notice, the programs are
    // counted after every line the engine writes.
    size_t most = 0;
    const auto count = [&] {
        const size_t now = lumvane::testing::live_processes(program).size();
        most = std::max(most, now);
    };
    std::vector<bool> streaming(chats.size()), refused(chats.size());
    const auto settled = [&] {
        return std::count(streaming.begin(), streaming.end(), true) +
                   std::count(refused.begin(), refused.end(), true) ==
               static_cast<long>(chats.size());
    };
    for (size_t seen = 0; !settled();) {
        read();
        if (HasFatalFailure()) return;
        count();
        for (; seen < events.size(); ++seen) {
            const json& e = events[seen];
            const auto it = std::find(chats.begin(), chats.end(), e["chatId"]);
            if (it == chats.end()) continue;
            const size_t i = static_cast<size_t>(it - chats.begin());
            if (e["state"]["streamingText"] != "") streaming[i] = true;
            if (e["state"]["notice"] == kCap) refused[i] = true;
        }
    }
    for (size_t i = 0; i < chats.size(); ++i) {
        const std::string id = json("envio" + std::to_string(i)).dump();
        while (!answers.count(id) && !HasFatalFailure()) read();
        EXPECT_EQ(answers[id]["result"], json({{"ok", true}})) << answers[id].dump();
    }
    EXPECT_EQ(std::count(streaming.begin(), streaming.end(), true), 4);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), true), 4);
    count();
    EXPECT_LE(most, 4u);

    engine->close_input();
    while (engine->read_line(std::chrono::seconds(60))) count();
    EXPECT_EQ(engine->wait(), 0);
    EXPECT_LE(most, 4u);
}

}  // namespace
