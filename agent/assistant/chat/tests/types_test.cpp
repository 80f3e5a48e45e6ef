#include "assistant/chat/types.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace {

using lumvane::assistant::chat::types::Drafts;
using lumvane::assistant::chat::types::OwnRunEnds;
using lumvane::assistant::chat::types::PermissionPrompt;
using lumvane::assistant::chat::types::PermissionScope;
using lumvane::assistant::chat::types::SessionShell;

std::string bash(const std::string& command) {
    return lumvane::base::json{{"command", command}}.dump();
}

struct ScopeCase {
    std::string tool;
    std::string input;
    std::optional<std::string> key;  // nothing: no scope
    std::string label = {};
};

TEST(AllowScope, CommandPrefixesAndFileTools) {
    const std::vector<ScopeCase> cases = {
        {"Bash", bash("  git status --short  "), "Bash:git status",
         "Permitir «git status» siempre en este chat"},
        {"Bash", bash("ls"), "Bash:ls", "Permitir «ls» siempre en este chat"},
        {"Bash", bash("git   log"), "Bash:git log", "Permitir «git log» siempre en este chat"},
        {"Bash", bash("npm test"), "Bash:npm test", "Permitir «npm test» siempre en este chat"},
        {"Bash", bash("\xC2\xA0\tcargo build\xE3\x80\x80"), "Bash:cargo build",
         "Permitir «cargo build» siempre en este chat"},
        // A tab does not split: it stays inside the first word.
        {"Bash", bash("make\tall x"), "Bash:make\tall x",
         "Permitir «make\tall x» siempre en este chat"},
        {"Bash", bash("git branch nueva"), "Bash:git branch",
         "Permitir «git branch» siempre en este chat"},
        {"Bash", bash("git config user.name"), "Bash:git config",
         "Permitir «git config» siempre en este chat"},
        {"Edit", "{}", "Edit", "Permitir Edit siempre en este chat"},
        {"Grep", "no es json", "Grep", "Permitir Grep siempre en este chat"},
        // An option in second place would widen the prefix to any option.
        {"Bash", bash("git -c color.ui=false status"), std::nullopt},
        {"Bash", bash("ls -la"), std::nullopt},
        // A command that changes the repository is never allowed for good,
        // nor is a git command whose later words turn a read into a change.
        {"Bash", bash("git branch feature --delete --force"), std::nullopt},
        {"Bash", bash("git branch -Df feature"), std::nullopt},
        {"Bash", bash("git branch\t-D feature"), std::nullopt},
        {"Bash", bash("git push"), std::nullopt},
        {"Bash", bash("git restore a.txt"), std::nullopt},
        {"Bash", bash("git config user.name Ana"), std::nullopt},
        {"Bash", bash("git config core.hooksPath ganchos"), std::nullopt},
        {"Bash", bash("git config --unset user.name"), std::nullopt},
        {"Bash", bash("ls | wc"), std::nullopt},
        {"Bash", bash("echo $HOME"), std::nullopt},
        {"Bash", bash("cat a > b"), std::nullopt},
        {"Bash", bash("ls *.txt"), std::nullopt},
        {"Bash", bash("cd ~"), std::nullopt},
        {"Bash", bash("echo 'x'"), std::nullopt},
        {"Bash", bash("git status\n"), std::nullopt},
        {"Bash", bash("git\rstatus"), std::nullopt},
        {"Bash", bash("sudo x"), std::nullopt},
        {"Bash", bash("rm a"), std::nullopt},
        {"Bash", bash("python3 x.py"), std::nullopt},
        {"Bash", bash("open ."), std::nullopt},
        {"Bash", bash("./run.sh"), std::nullopt},
        {"Bash", bash("/bin/ls"), std::nullopt},
        {"Bash", bash("   "), std::nullopt},
        {"Bash", "no es json", std::nullopt},
        {"Bash", "[\"ls\"]", std::nullopt},
        {"Bash", "{\"cmd\":\"ls\"}", std::nullopt},
        {"Bash", "{\"command\":3}", std::nullopt},
        {"WebFetch", "{}", std::nullopt},
        {"", "{}", std::nullopt},
        {"bash", bash("ls"), std::nullopt},
    };
    for (const ScopeCase& c : cases) {
        PermissionPrompt prompt{"r1", c.tool, "", c.input};
        std::optional<PermissionScope> scope = prompt.allow_scope();
        if (!c.key) {
            EXPECT_FALSE(scope) << c.tool << " " << c.input << " gave " << scope->key;
            continue;
        }
        ASSERT_TRUE(scope) << c.tool << " " << c.input;
        EXPECT_EQ(scope->key, *c.key);
        EXPECT_EQ(scope->label, c.label);
    }
}

TEST(AllowScope, LaterCommandsShareTheTwoWordPrefix) {
    auto scope = [](const std::string& command) {
        return PermissionScope::fresh_("Bash", bash(command));
    };
    EXPECT_EQ(scope("git status"), scope("git status --short"));
    EXPECT_NE(scope("git"), scope("git status"));
    // What the branch and config scopes cover: reads and new branches only.
    ASSERT_TRUE(scope("git branch nueva"));
    EXPECT_EQ(scope("git branch nueva"), scope("git branch otra"));
    for (const char* c :
         {"git branch feature --delete --force", "git branch -f main HEAD~1", "git branch -m a b"})
        EXPECT_NE(scope(c), scope("git branch nueva")) << c;
    ASSERT_TRUE(scope("git config user.name"));
    for (const char* c : {"git config core.hooksPath ganchos", "git config --add x.y z",
                          "git config --replace-all x.y z", "git config set user.name Ana"})
        EXPECT_NE(scope(c), scope("git config user.name")) << c;
}

TEST(SessionShellEnd, TheFirstEndWins) {
    const auto t0 = std::chrono::system_clock::now();
    SessionShell shell{"s1", "sleep 9", std::nullopt, std::string("previo"), t0};
    shell.end(SessionShell::kFinished, std::nullopt, t0 + std::chrono::seconds(1));
    EXPECT_EQ(shell.state, SessionShell::kFinished);
    EXPECT_EQ(shell.output, "previo");  // no text keeps the old one
    shell.end(SessionShell::kUnfollowed, "tarde", t0 + std::chrono::seconds(2));
    EXPECT_EQ(shell.state, SessionShell::kFinished);
    EXPECT_EQ(shell.output, "previo");
    EXPECT_EQ(shell.ended_at, t0 + std::chrono::seconds(1));
}

TEST(OwnRunEnds, OneSharedRegistryAndLaterEndsReplace) {
    const auto t0 = std::chrono::system_clock::now();
    OwnRunEnds::shared().set("sesion-compartida", t0);
    EXPECT_EQ(OwnRunEnds::shared().get("sesion-compartida"), t0);
    OwnRunEnds own;
    EXPECT_FALSE(own.get("sesion-compartida"));
    own.set("s", t0);
    own.set("s", t0 + std::chrono::seconds(3));
    EXPECT_EQ(own.get("s"), t0 + std::chrono::seconds(3));
}

TEST(Drafts, StoredCopiesStayUntilRemoved) {
    Drafts drafts;
    drafts.store("A", {"hola", {"/tmp/a.txt"}});
    EXPECT_EQ(drafts.get("A"), (Drafts::Draft{"hola", {"/tmp/a.txt"}}));
    EXPECT_EQ(drafts.get("A"), (Drafts::Draft{"hola", {"/tmp/a.txt"}}));
    drafts.remove("A");
    EXPECT_FALSE(drafts.get("A"));
    EXPECT_EQ(Drafts::shared(), Drafts::shared());
}

}  // namespace
