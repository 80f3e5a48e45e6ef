// A repository's own settings for the assistant's program (its hooks, MCP
// servers…) are commands the program runs: they run only once the user has
// trusted the repository as it is, and a change to them asks again.
#include <gtest/gtest.h>

#include <string>

#include "claude_fixture.h"
#include "rpc_error.h"

namespace {

namespace fs = std::filesystem;
using lumvane::base::json;
using lumvane::testing::write_file;

class ClaudeTrust : public lumvane::host::testing::ClaudeEngine {
  protected:
    // A SessionStart hook that appends a line to `mark`.
    void hook_writing(const fs::path& mark) {
        write_file(repo / ".claude" / "settings.json",
                   json{{"hooks",
                         {{"SessionStart",
                           {{{"hooks",
                              {{{"type", "command"},
                                {"command", "echo x >> '" + mark.string() + "'"}}}}}}}}}}
                       .dump());
    }
    bool untrusted(const std::string& chat) {
        return result("claude.snapshot", {{"chatId", chat}})["state"]["untrustedSettings"] == true;
    }
};

TEST_F(ClaudeTrust, RepositorySettingsRunOnlyOnceTrusted) {
    const fs::path mark = root / "gancho";
    const fs::path server_mark = root / "servidor";
    hook_writing(mark);
    write_file(
        repo / ".mcp.json",
        json{
            {"mcpServers",
             {{"propio",
               {{"command", "sh"}, {"args", {"-c", "echo x >> '" + server_mark.string() + "'"}}}}}}}
            .dump());

    // Untrusted: the chat says so and the turn runs without the files.
    const std::string chat = open_chat(repo_id);
    EXPECT_TRUE(untrusted(chat));
    json end = send_and_wait(chat, "hola");
    EXPECT_EQ(end["state"]["untrustedSettings"], true) << end.dump();
    EXPECT_EQ(end["state"]["error"], nullptr) << end.dump();
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_FALSE(fs::exists(server_mark));

    // Trusted: the hook runs, and the trust outlives the engine.
    EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
    EXPECT_FALSE(untrusted(chat));
    end = send_and_wait(chat, "otra vez");
    EXPECT_EQ(end["state"]["untrustedSettings"], false) << end.dump();
    EXPECT_TRUE(fs::exists(mark));
    engine->close_input();
    while (engine->read_line(std::chrono::seconds(60))) {
    }
    ASSERT_EQ(engine->wait(), 0);
    start_engine();
    EXPECT_FALSE(untrusted(open_chat(repo_id)));

    // The hook changed: untrusted again, in a new chat and at the next turn.
    const fs::path other_mark = root / "otro-gancho";
    hook_writing(other_mark);
    const std::string again = open_chat(repo_id);
    EXPECT_TRUE(untrusted(again));
    end = send_and_wait(again, "hola");
    EXPECT_EQ(end["state"]["untrustedSettings"], true) << end.dump();
    EXPECT_FALSE(fs::exists(other_mark));
}

TEST_F(ClaudeTrust, RepositoryWithoutSettingsAndErrors) {
    // Settings under other names are not the program's.
    write_file(repo / ".claude" / "commands" / "revisar.md", "---\ndescription: x\n---\n");
    const std::string chat = open_chat(repo_id);
    EXPECT_FALSE(untrusted(chat));
    EXPECT_EQ(send_and_wait(chat, "hola")["state"]["untrustedSettings"], false);
    // Trusting such a repository changes nothing.
    EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
    EXPECT_FALSE(untrusted(chat));

    lumvane::host::testing::expect_error(call("claude.trust", {{"repositoryId", "nada"}}),
                                         "NOT_FOUND", "Repositorio desconocido. Ábrelo de nuevo.");
    EXPECT_EQ(call("claude.trust")["error"]["code"], -32602);
}

}  // namespace
