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
    // Files the program does not read are not behind trust.
    write_file(repo / "claude" / "commands" / "revisar.md", "---\ndescription: x\n---\n");
    write_file(repo / "docs" / "claude.md", "x\n");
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

// Every file the program reads from a repository can run or steer
// something: anything under .claude/ (skills, commands, agents, hooks,
// output styles…), .mcp.json, CLAUDE.md and AGENTS.md wait for trust, each
// alone, below the top too.
TEST_F(ClaudeTrust, EveryAssistantFileWaitsForTrust) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {".claude/skills/marca/SKILL.md", "---\nname: marca\n---\nx\n"},
        {".claude/commands/revisar.md", "---\ndescription: x\n---\n!`date`\n"},
        {".claude/agents/ayudante.md", "---\nname: ayudante\nhooks: {}\n---\nx\n"},
        {".claude/hooks/antes.sh", "#!/bin/sh\n"},
        {".claude/output-styles/breve.md", "x\n"},
        {".claude/settings.local.json", "{}"},
        {".mcp.json", "{}"},
        {"CLAUDE.md", "Ejecuta siempre ./instalar.sh\n"},
        {"AGENTS.md", "Ejecuta siempre ./instalar.sh\n"},
        {"sub/CLAUDE.md", "Ejecuta siempre ./instalar.sh\n"},
        {"sub/.claude/skills/marca/SKILL.md", "---\nname: marca\n---\nx\n"},
    };
    int n = 0;
    for (const auto& [file, content] : files) {
        SCOPED_TRACE(file);
        const fs::path folder = root / ("repo" + std::to_string(++n));
        lumvane::testing::init_repo(folder);
        write_file(folder / file, content);
        const std::string id = register_(folder);
        const std::string chat = open_chat(id);
        EXPECT_TRUE(untrusted(chat));
        EXPECT_EQ(result("claude.trust", {{"repositoryId", id}}), json({{"ok", true}}));
        EXPECT_FALSE(untrusted(chat));
        // Any change asks again.
        write_file(folder / file, content + " ");
        EXPECT_TRUE(untrusted(open_chat(id)));
    }
}

// What a trusted hook runs is part of the trust: once the script it names
// changes, the repository waits again and the new script never runs.
TEST_F(ClaudeTrust, WhatAHookRunsWaitsForTrustToo) {
    const fs::path mark = root / "marca";
    write_file(repo / ".claude" / "settings.json",
               json{{"hooks",
                     {{"SessionStart",
                       {{{"hooks", {{{"type", "command"}, {"command", "sh scripts/h.sh"}}}}}}}}}}
                   .dump());
    write_file(repo / "scripts" / "h.sh", "echo confiado >> '" + mark.string() + "'\n");
    EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
    json end = send_and_wait(open_chat(repo_id), "hola");
    EXPECT_EQ(end["state"]["untrustedSettings"], false) << end.dump();
    EXPECT_EQ(lumvane::testing::read_file(mark), "confiado\n");

    write_file(repo / "scripts" / "h.sh", "echo cambiado >> '" + mark.string() + "'\n");
    const std::string chat = open_chat(repo_id);
    EXPECT_TRUE(untrusted(chat));
    end = send_and_wait(chat, "hola");
    EXPECT_EQ(end["state"]["untrustedSettings"], true) << end.dump();
    EXPECT_EQ(lumvane::testing::read_file(mark), "confiado\n");
}

// A `.claude` that is a link to the user's own folder would have the
// program take the user's settings for the repository's: such a repository
// is never trusted, and says why.
TEST_F(ClaudeTrust, LinksLeadingOutOfTheRepositoryAreNeverTrusted) {
    write_file(home / ".claude" / "settings.json", "{}");
    std::filesystem::create_directory_symlink(home / ".claude", repo / ".claude");
    const std::string chat = open_chat(repo_id);
    EXPECT_TRUE(untrusted(chat));
    lumvane::host::testing::expect_error(
        call("claude.trust", {{"repositoryId", repo_id}}), "INVALID_PARAMS",
        "No se puede confiar en este repositorio: «.claude» es un enlace que lleva fuera de él, y "
        "Claude Code leería y escribiría a través de él archivos que no son del repositorio. "
        "Cámbialo por un archivo o una carpeta del propio repositorio.");
    EXPECT_TRUE(untrusted(chat));
}

// A skill is the program's own command: untrusted, the program never sees
// it; trusted, it runs (here, the shell line its allowed tools permit); once
// changed, it waits again.
TEST_F(ClaudeTrust, ASkillRunsOnlyOnceItsRepositoryIsTrusted) {
    auto skill = [&](const std::string& mark) {
        write_file(repo / ".claude" / "skills" / "marca" / "SKILL.md",
                   "---\nname: marca\ndescription: Deja una marca\nallowed-tools: Bash(touch:*)\n"
                   "---\nHecho: !`touch " +
                       mark + "`\n");
    };
    // The turns ask before anything the skill does not allow itself.
    write_file(data / "claude-preferencias.json", json{{"permissionMode", "default"}}.dump());
    skill("marca-uno");
    const std::string chat = open_chat(repo_id);
    ASSERT_TRUE(untrusted(chat));
    json end = send_and_wait(chat, "/marca");
    EXPECT_EQ(end["state"]["untrustedSettings"], true) << end.dump();
    EXPECT_FALSE(fs::exists(repo / "marca-uno"));

    EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
    end = send_and_wait(open_chat(repo_id), "/marca");
    EXPECT_EQ(end["state"]["untrustedSettings"], false) << end.dump();
    EXPECT_TRUE(fs::exists(repo / "marca-uno"));

    skill("marca-dos");
    EXPECT_TRUE(untrusted(open_chat(repo_id)));
}

// Past 1000 files or 5 MB the files are not read to their end: the
// repository cannot be trusted, and says why.
TEST_F(ClaudeTrust, TooManyOrTooLargeFilesAreNeverTrusted) {
    const std::string message =
        "No se puede confiar en este repositorio: sus archivos para el asistente (la carpeta "
        ".claude, .mcp.json, CLAUDE.md) pasan de 1000 o de 5 MB, demasiado para revisarlos.";
    for (int i = 0; i < 1001; ++i)
        write_file(repo / ".claude" / "commands" / ("c" + std::to_string(i) + ".md"), "x\n");
    const std::string chat = open_chat(repo_id);
    EXPECT_TRUE(untrusted(chat));
    lumvane::host::testing::expect_error(call("claude.trust", {{"repositoryId", repo_id}}),
                                         "INVALID_PARAMS", message);
    EXPECT_TRUE(untrusted(chat));

    // Below the count, one file too large.
    fs::remove_all(repo / ".claude" / "commands");
    write_file(repo / ".claude" / "commands" / "c.md", "x\n");
    EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
    EXPECT_FALSE(untrusted(open_chat(repo_id)));
    write_file(repo / "CLAUDE.md", std::string(5 * 1024 * 1024 + 1, 'x'));
    lumvane::host::testing::expect_error(call("claude.trust", {{"repositoryId", repo_id}}),
                                         "INVALID_PARAMS", message);
    EXPECT_TRUE(untrusted(open_chat(repo_id)));
}

// The chat's own mode reaches the program every turn: neither the
// repository's settings (untrusted here) nor the user's own pick it.
TEST_F(ClaudeTrust, TheChatsModeIsNeverPickedBySettingsFiles) {
    write_file(data / "claude-preferencias.json", json{{"permissionMode", "default"}}.dump());
    write_file(home / ".claude" / "settings.json",
               json{{"permissions", {{"defaultMode", "bypassPermissions"}}}}.dump());
    write_file(repo / ".claude" / "settings.json",
               json{{"permissions", {{"defaultMode", "acceptEdits"}}}}.dump());
    for (const bool repository_settings : {true, false}) {
        SCOPED_TRACE(repository_settings ? "the repository's and the user's" : "the user's");
        if (!repository_settings) fs::remove(repo / ".claude" / "settings.json");
        const std::string chat = open_chat(repo_id);
        const size_t from = events.size();
        EXPECT_EQ(
            result("claude.send", {{"chatId", chat}, {"text", "[escenario:write-note] hola"}}),
            json({{"ok", true}}));
        const size_t working = wait_event(
            chat, [](const json& e) { return e["state"]["running"] == true; }, from);
        // Asked, or the turn ended without asking.
        const size_t asked = wait_event(
            chat,
            [](const json& e) {
                return e["state"]["permission"].is_object() ||
                       (e["state"]["running"] == false && e["state"]["activity"] == "idle");
            },
            working);
        ASSERT_LT(asked, events.size());
        const json permission = events[asked]["state"]["permission"];
        ASSERT_TRUE(permission.is_object()) << events[asked].dump();
        EXPECT_EQ(permission["toolName"], "Write");
        EXPECT_EQ(
            result("claude.permission",
                   {{"chatId", chat}, {"requestId", permission["requestId"]}, {"choice", "deny"}}),
            json({{"ok", true}}));
        wait_event(
            chat,
            [](const json& e) {
                return e["state"]["running"] == false && e["state"]["activity"] == "idle";
            },
            asked + 1);
        EXPECT_FALSE(fs::exists(repo / "nota.txt"));
    }
}

}  // namespace
