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
        {"Bash", bash("git config --local user.name"), "Bash:git config --local",
         "Permitir «git config --local» siempre en este chat"},
        {"Bash", bash("git config --worktree --get user.name"), "Bash:git config --worktree",
         "Permitir «git config --worktree» siempre en este chat"},
        {"Bash", bash("git remote -v"), "Bash:git remote",
         "Permitir «git remote» siempre en este chat"},
        {"Bash", bash("git log --oneline -5"), "Bash:git log",
         "Permitir «git log» siempre en este chat"},
        {"Edit", "{}", "Edit", "Permitir Edit siempre en este chat"},
        {"Grep", "no es json", "Grep", "Permitir Grep siempre en este chat"},
        // Git's own options first would point it elsewhere or reconfigure it.
        {"Bash", bash("git -c color.ui=false status"), std::nullopt},
        // Another program's scope is its line, word for word: an option
        // there widens nothing.
        {"Bash", bash("ls  -la"), "Bash:ls -la", "Permitir «ls -la» siempre en este chat"},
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
    ASSERT_TRUE(scope("git config --local user.name"));
    EXPECT_EQ(scope("git config --local user.name"), scope("git config --local --get user.email"));
    for (const char* c : {"git config core.hooksPath ganchos", "git config --add x.y z",
                          "git config --replace-all x.y z", "git config set user.name Ana",
                          "git config --remove-sec user", "git config --unset-al user.name"})
        EXPECT_FALSE(scope(c)) << c;
    ASSERT_TRUE(scope("git remote -v"));
    for (const char* c :
         {"git remote remove origin", "git remote rename origin x", "git remote set-url origin /x"})
        EXPECT_FALSE(scope(c)) << c;
}

// What an "always" answer covers, as its caption shows it: the line itself
// for a known inert program (after any wrapper of its own options), every
// reading line of the form for git's reading forms that stay in the
// repository; and nothing for a program that runs the project's code, also
// behind a wrapper. Every line after it that the caption does not show is
// asked again.
TEST(AllowScope, CoversOnlyWhatItShows) {
    auto scope = [](const std::string& command) {
        return PermissionScope::fresh_("Bash", bash(command));
    };
    struct Row {
        std::string given;
        std::optional<std::string> offered;  // what the caption shows
        std::vector<std::string> asked_again;
        std::vector<std::string> covered = {};
    };
    const std::vector<Row> rows = {
        // Wrappers are judged by the program they start.
        {"timeout 60 npm test", std::nullopt, {"timeout 60 npm run sube"}},
        {"nice make", std::nullopt, {"nice make sube"}},
        {"setsid make", std::nullopt, {"setsid make sube"}},
        {"flock l ls", "flock l ls", {"flock l touch x", "flock l ls -R /", "flock m ls"}},
        {"timeout -s KILL 60 ls",
         "timeout -s KILL 60 ls",
         {"timeout -s KILL 60 rm -rf x", "timeout -s KILL 60 ls /", "timeout -s KILL 61 ls"}},
        {"nice -n 5 cat a.txt",
         "nice -n 5 cat a.txt",
         {"nice -n 5 cat b.txt", "nice -n 5 sh a.txt"}},
        {"ionice -c3 nice -5 timeout --signal=TERM -k 2 5 grep -rn x src",
         "ionice -c3 nice -5 timeout --signal=TERM -k 2 5 grep -rn x src",
         {"ionice -c3 nice -5 timeout --signal=TERM -k 2 5 grep -rn x /"}},
        {"stdbuf -oL -e 0 wc -l a.txt", "stdbuf -oL -e 0 wc -l a.txt", {"stdbuf -oL -e 0 make"}},
        {"setsid -fw flock -x -w 3 l head a.txt",
         "setsid -fw flock -x -w 3 l head a.txt",
         {"setsid -fw flock -x -w 3 l head b.txt"}},
        {"nohup ls", "nohup ls", {"nohup make"}},
        {"time -p ls", "time -p ls", {"time -p ./corre.sh"}},
        {"timeout 60 git log",
         "timeout 60 git log",
         {"timeout 60 git log -p", "timeout 60 git push"}},
        {"nice -n 5 make", std::nullopt, {"nice -n 5 make sube"}},
        {"timeout -k 5 60 pytest", std::nullopt, {"timeout -k 5 60 pytest -x"}},
        {"flock -x l npm test", std::nullopt, {}},
        {"timeout 60 python3.11 x.py", std::nullopt, {}},
        // Wrappers that choose the user or take the program's words from
        // their input, and options a wrapper is not known to take.
        {"xargs -0 ls", std::nullopt, {}},
        {"sudo -u ana ls", std::nullopt, {}},
        {"doas ls", std::nullopt, {}},
        {"watch ls", std::nullopt, {}},
        {"strace ls", std::nullopt, {}},
        {"timeout --pres 60 ls", std::nullopt, {}},
        {"nice -x ls", std::nullopt, {}},
        {"flock l -c ls", std::nullopt, {}},
        {"timeout 60", std::nullopt, {}},
        // Later options and other arguments never ride on a scope.
        {"tar xf docs.tar", std::nullopt, {"tar xf docs.tar --to-command=sh", "tar xf evil.tar"}},
        {"tar cf out.tar a.txt",
         std::nullopt,
         {"tar cf out.tar a.txt --checkpoint=1 --checkpoint-action=exec=./comp.sh"}},
        {"cat notas.md", "cat notas.md", {"cat notas.md /etc/shadow", "cat otras.md"}},
        {"find . -name x", "find . -name x", {"find . -name x -delete", "find . -name x -fls f"}},
        {"find . -executable", "find . -executable", {"find . -executable -execdir rm +"}},
        {"rg -n foo src", "rg -n foo src", {"rg -n foo src --pre=sh", "rg --pre sh foo"}},
        {"grep -rn foo src", "grep -rn foo src", {"grep -rn foo /"}},
        {"find . -delete", std::nullopt, {}},
        {"find . -ok rm", std::nullopt, {}},
        {"rg --hostname-bin=./h x", std::nullopt, {}},
        // Programs that run the project's own code: test runners, build
        // tools, package installers, interpreters of any version, containers.
        {"jest", std::nullopt, {"jest --watch"}},
        {"vitest", std::nullopt, {}},
        {"tsx x.ts", std::nullopt, {}},
        {"ts-node x.ts", std::nullopt, {}},
        {"pip install .", std::nullopt, {}},
        {"python3.11 x.py", std::nullopt, {}},
        {"java Main", std::nullopt, {}},
        {"lua x.lua", std::nullopt, {}},
        {"zig build", std::nullopt, {}},
        {"bazel run x", std::nullopt, {}},
        {"dotnet run", std::nullopt, {}},
        {"mix test", std::nullopt, {}},
        {"rspec", std::nullopt, {}},
        {"phpunit", std::nullopt, {}},
        {"docker compose up", std::nullopt, {}},
        {"make sube", std::nullopt, {}},
        {"node x.js", std::nullopt, {}},
        // Git's reading forms cover their reading lines, inside the
        // repository only.
        {"git log --oneline",
         "git log",
         {"git log --output=x", "git push", "git log -- /etc"},
         {"git log --stat", "git log -5 main"}},
        {"git diff --stat",
         "git diff",
         {"git diff --no-index /etc/hostname a.txt", "git diff ../fuera.txt a.txt",
          "git diff /etc/hostname a.txt", "git diff --ext-diff"},
         {"git diff --cached", "git diff main -- src"}},
        // A configuration read is kept to its one file: nothing that may
        // read the global or system file, or follow includes, rides on it.
        {"git config --local user.name",
         "git config --local",
         {"git config --file ../x.cfg --list", "git config --blob HEAD:x.cfg --list",
          "git config -f /etc/gitconfig user.name", "git config --global --list", "git config -l",
          "git config --get-regexp http", "git config --show-origin --list",
          "git config http.extraheader", "git config --local --includes --list",
          "git config --get x.y --local", "git config x.y --local", "git config --local x.y z",
          "git config --worktree --list", "git --no-pager config --local -l"},
         {"git config --local --get user.email", "git config -l --local",
          "git config --loc --get-regexp x", "git config --local --get x.y --global"}},
        {"git config --global --list", std::nullopt, {}},
        {"git config --worktree -l", "git config --worktree", {"git config --local -l"}},
        {"git blame a.txt",
         "git blame",
         {"git blame --contents=../fuera.txt a.txt", "git blame --ignore-revs-file ../r a.txt"},
         {"git blame -L 1,2 a.txt"}},
        {"git grep -n foo", "git grep", {"git grep -f ../patrones"}, {"git grep -w foo -- src"}},
        {"git diff --no-index a.txt b.txt", std::nullopt, {}},
        {"git --git-dir=vendor/lib status", std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        const std::optional<PermissionScope> given = scope(row.given);
        if (!row.offered) {
            EXPECT_FALSE(given) << given->key;
        } else {
            ASSERT_TRUE(given);
            EXPECT_EQ(given->key, "Bash:" + *row.offered);
            EXPECT_EQ(given->label, "Permitir «" + *row.offered + "» siempre en este chat");
        }
        for (const std::string& later : row.asked_again) {
            const std::optional<PermissionScope> own = scope(later);
            EXPECT_FALSE(given && own == given) << later;
        }
        for (const std::string& later : row.covered) EXPECT_EQ(scope(later), given) << later;
    }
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

// A git command that runs somewhere else than the repository's own top is
// asked every time, even for a reading form.
TEST(AllowScope, NoneForAGitCommandThatRunsElsewhere) {
    PermissionPrompt elsewhere{"r1", "Bash", "", bash("git status")};
    elsewhere.git_elsewhere = "/r/vendor/lib";
    EXPECT_FALSE(elsewhere.allow_scope());
    PermissionPrompt here{"r2", "Bash", "", bash("git status")};
    ASSERT_TRUE(here.allow_scope());
    EXPECT_EQ(here.allow_scope()->key, "Bash:git status");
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

// A write outside the work tree is asked each time, by every tool that
// writes: none gets a scope of its own path; the reading tools keep theirs.
TEST(AllowScope, NoneForAWriteOutsideTheWorkTree) {
    using lumvane::assistant::chat::places::Reach;
    for (const char* tool : {"Write", "Edit", "MultiEdit", "NotebookEdit"}) {
        PermissionPrompt p{"r1", tool, "", R"({"file_path":"/fuera/x"})"};
        p.reach = Reach::Outside;
        p.real_path = "/fuera/x";
        EXPECT_FALSE(p.allow_scope()) << tool;
        EXPECT_FALSE(PermissionScope::at_path_(tool, "/fuera/x")) << tool;
    }
    for (const char* tool : {"Read", "Glob", "Grep"})
        EXPECT_TRUE(PermissionScope::at_path_(tool, "/fuera/x")) << tool;
}

// A shell command's "always" covers its line as long as its words lead where
// they led when it was given: a link that now leads elsewhere out of the work
// tree asks again. A command naming a protected place offers none.
TEST(AllowScope, AShellCommandsAlwaysCoversWhereItsWordsLead) {
    using lumvane::assistant::chat::places::Reach;
    auto prompt = [](std::vector<std::string> out, Reach reach = Reach::Inside) {
        PermissionPrompt p{"r1", "Bash", "", bash("cat docs/k")};
        p.reach = reach;
        p.leads_out = std::move(out);
        return p.allow_scope();
    };
    const auto inside = prompt({});
    const auto outside = prompt({"/fuera/clave"});
    ASSERT_TRUE(inside);
    ASSERT_TRUE(outside);
    EXPECT_EQ(inside->label, "Permitir «cat docs/k» siempre en este chat");
    EXPECT_EQ(outside->label, inside->label);
    EXPECT_NE(outside, inside);
    EXPECT_NE(outside, prompt({"/fuera/otra"}));
    EXPECT_EQ(outside, prompt({"/fuera/clave"}));
    EXPECT_FALSE(prompt({"/casa/.bashrc"}, Reach::Protected));
    EXPECT_FALSE(prompt({}, Reach::Protected));
    // A word of unknown place, or a path into /proc, leaves it unsure.
    EXPECT_FALSE(prompt({"/proc/self/environ"}, Reach::Unsure));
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
