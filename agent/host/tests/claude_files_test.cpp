// Hostile files in the assistant's project folders: a pipe and a link to it
// named like transcripts, and a record of 200 MB. Listing and opening still
// answer, and the engine still ends when its input does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "claude_fixture.h"

namespace {

namespace fs = std::filesystem;
using lumvane::base::json;

class ClaudeFiles : public lumvane::host::testing::ClaudeEngine {};

fs::path transcript_of(const fs::path& home, const std::string& session) {
    for (const auto& e : fs::recursive_directory_iterator(home / ".claude" / "projects"))
        if (e.path().filename() == session + ".jsonl") return e.path();
    return {};
}

TEST_F(ClaudeFiles, PipesLinksAndAGiantRecord) {
    const std::string chat = open_chat(repo_id);
    send_and_wait(chat, "hola");
    const std::string session = result("claude.snapshot", {{"chatId", chat}})["state"]["sessionId"];
    const fs::path transcript = transcript_of(home, session);
    ASSERT_FALSE(transcript.empty());
    const fs::path folder = transcript.parent_path();
    ASSERT_EQ(::mkfifo((folder / "tubo.jsonl").c_str(), 0600), 0);
    fs::create_symlink(folder / "tubo.jsonl", folder / "enlace.jsonl");
    {
        // One reply of 200 MB on a single line, written in pieces.
        std::ofstream out(transcript, std::ios::app | std::ios::binary);
        out << R"({"type":"assistant","uuid":"grande","message":{"role":"assistant",)"
            << R"("content":[{"type":"text","text":")";
        const std::string piece(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) out << piece;
        out << "\"}]}}\n";
        ASSERT_TRUE(out.good());
    }

    // A fresh engine, so that the session is read from its file.
    engine->close_input();
    while (engine->read_line(std::chrono::seconds(60))) {
    }
    ASSERT_EQ(engine->wait(), 0);
    start_engine();

    json sessions = result("claude.sessions", {{"repositoryId", repo_id}})["sessions"];
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    EXPECT_EQ(sessions[0]["sessionId"], session);
    json opened = result("claude.open", {{"repositoryId", repo_id}, {"sessionId", session}});
    ASSERT_TRUE(opened.contains("chatId")) << opened.dump().substr(0, 2000);
    bool greeting = false;
    const json items = opened["items"];
    for (const json& item : items)
        greeting = greeting || (item["kind"] == "user" && item["text"] == "hola");
    EXPECT_TRUE(greeting) << opened.dump().substr(0, 3000);
    fs::remove(transcript);

    engine->close_input();
    while (engine->read_line(std::chrono::seconds(60))) {
    }
    EXPECT_EQ(engine->wait(), 0);
}

}  // namespace
