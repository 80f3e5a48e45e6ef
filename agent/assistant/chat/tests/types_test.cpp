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
        {"Bash", bash("\xC2\xA0\tcat notas.md\xE3\x80\x80"), "Bash:cat notas.md",
         "Permitir «cat notas.md» siempre en este chat"},
        // Git's reading forms, with the options of their own.
        {"Bash", bash("git branch -v"), "Bash:git branch",
         "Permitir «git branch» siempre en este chat"},
        {"Bash", bash("git config user.name"), "Bash:git config",
         "Permitir «git config» siempre en este chat"},
        {"Bash", bash("git config --get user.name"), "Bash:git config",
         "Permitir «git config» siempre en este chat"},
        {"Bash", bash("git remote -v"), "Bash:git remote",
         "Permitir «git remote» siempre en este chat"},
        {"Bash", bash("git log --oneline -5"), "Bash:git log",
         "Permitir «git log» siempre en este chat"},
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
        // Every git command that is not a known read, also through the
        // prefixes git accepts for a long option.
        {"Bash", bash("git branch nueva"), std::nullopt},
        {"Bash", bash("git branch --del --forc feature"), std::nullopt},
        {"Bash", bash("git config --remove-sec user"), std::nullopt},
        {"Bash", bash("git remote add origin /x"), std::nullopt},
        {"Bash", bash("git worktree remove --forc ../wt"), std::nullopt},
        {"Bash", bash("git update-ref refs/heads/feature main"), std::nullopt},
        {"Bash", bash("git fetch . +main:feature"), std::nullopt},
        {"Bash", bash("git log --output=notas"), std::nullopt},
        // Anything naming a path inside a `.git` folder.
        {"Bash", bash("touch .git/hooks/post-commit"), std::nullopt},
        {"Bash", bash("cat .git/config"), std::nullopt},
        // Programs that run what the project's files say, and assignments
        // that change what a program does.
        {"Bash", bash("npm test"), std::nullopt},
        {"Bash", bash("npm run sube"), std::nullopt},
        {"Bash", bash("make"), std::nullopt},
        {"Bash", bash("yarn sube"), std::nullopt},
        {"Bash", bash("pnpm run sube"), std::nullopt},
        {"Bash", bash("cargo build"), std::nullopt},
        {"Bash", bash("source env.sh"), std::nullopt},
        {"Bash", bash("GIT_PAGER=x git log"), std::nullopt},
        // Only a space splits words: any other blank inside hides a word.
        {"Bash", bash("make\tall x"), std::nullopt},
        {"Bash", bash("rm\t-rf x"), std::nullopt},
        {"Bash", bash("sudo\u00A0x"), std::nullopt},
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
    // What the branch and config scopes cover: their reading forms only; a
    // later command of the same two words that may change anything has no
    // scope, so none remembered covers it.
    ASSERT_TRUE(scope("git branch -v"));
    EXPECT_EQ(scope("git branch -v"), scope("git branch --list"));
    for (const char* c :
         {"git branch nueva", "git branch feature --delete --force", "git branch -f main HEAD~1",
          "git branch -m a b", "git branch --del --forc feature", "git branch --cop --forc main x"})
        EXPECT_FALSE(scope(c)) << c;
    ASSERT_TRUE(scope("git config user.name"));
    EXPECT_EQ(scope("git config user.name"), scope("git config --get user.email"));
    for (const char* c : {"git config core.hooksPath ganchos", "git config --add x.y z",
                          "git config --replace-all x.y z", "git config set user.name Ana",
                          "git config --remove-sec user", "git config --unset-al user.name"})
        EXPECT_FALSE(scope(c)) << c;
    ASSERT_TRUE(scope("git remote -v"));
    for (const char* c :
         {"git remote remove origin", "git remote rename origin x", "git remote set-url origin /x"})
        EXPECT_FALSE(scope(c)) << c;
}

// A file tool writing inside the repository's git folders is asked every
// time: no scope is offered for it, and the tool's scope does not cover it.
TEST(AllowScope, NoneForAFileToolIntoTheGitFolders) {
    PermissionPrompt into{"r1", "Write", "", R"({"file_path":"/r/.git/config"})"};
    into.into_git_folder = true;
    EXPECT_FALSE(into.allow_scope());
    PermissionPrompt elsewhere{"r2", "Write", "", R"({"file_path":"/r/nota.txt"})"};
    ASSERT_TRUE(elsewhere.allow_scope());
    EXPECT_EQ(elsewhere.allow_scope()->key, "Write");
}

// A file tool's scope covers the work tree only: a path outside gets a
// scope of that path alone, and an unsure path or a protected place none.
TEST(AllowScope, FileToolsStayInsideTheWorkTree) {
    using lumvane::assistant::chat::places::Reach;
    auto prompt = [](const std::string& tool, Reach reach, const std::string& real) {
        PermissionPrompt p{"r1", tool, "", R"({"file_path":"x"})"};
        p.reach = reach;
        p.real_path = real;
        return p.allow_scope();
    };
    EXPECT_EQ(prompt("Write", Reach::Inside, "/r/notas.txt"),
              PermissionScope::fresh_("Write", "{}"));
    const auto outside = prompt("Read", Reach::Outside, "/etc/hostname");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->key, "Read:/etc/hostname");
    EXPECT_EQ(outside->label, "Permitir Read en «/etc/hostname» siempre en este chat");
    EXPECT_NE(outside, prompt("Read", Reach::Outside, "/etc/passwd"));
    EXPECT_NE(outside, PermissionScope::fresh_("Read", "{}"));
    EXPECT_FALSE(prompt("Write", Reach::Unsure, ""));
    EXPECT_FALSE(prompt("Write", Reach::Protected, "/h/.bashrc"));
    EXPECT_FALSE(prompt("WebFetch", Reach::Outside, "/x"));
    EXPECT_FALSE(PermissionScope::at_path_("Bash", "/x"));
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
