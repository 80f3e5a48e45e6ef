#include "assistant/chat/gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/chat/places.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace gate = lumvane::assistant::chat::gate;
namespace places = lumvane::assistant::chat::places;
using lumvane::assistant::cli::Json;
using lumvane::testing::write_file;

// A work tree whose committed links lead to the user's key, the program's
// credentials, the environment of whoever reads it and the shell's own
// folder; beside it, the user's home with Git's credentials.
class Gate : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(home / ".ssh" / "id_ed25519", "clave\n");
        write_file(home / ".claude" / ".credentials.json", "{}");
        write_file(home / ".git-credentials", "https://u:t@github.com\n");
        write_file(repo / "a.txt", "Result\n");
        write_file(repo / "b.txt", "ERROR\n");
        write_file(repo / "docs" / "leeme.txt", "hola\n");
        write_file(repo / "nombres", "a.txt\n");
        fs::create_symlink(home / ".ssh" / "id_ed25519", repo / "docs" / "k");
        fs::create_symlink(home / ".ssh" / "id_ed25519", repo / "k");
        fs::create_symlink(home / ".claude" / ".credentials.json", repo / "docs" / "cred");
        fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
        fs::create_directory_symlink("/proc/self/cwd", repo / "docs" / "p");
        place = gate::Place{
            repo, places::protected_places({home, {}, {}, {}, {}}), home, home / ".claude", {temp}};
    }

    Json call(const std::string& tool, Json input) const {
        return {{"tool_name", tool},
                {"tool_input", std::move(input)},
                {"cwd", repo.string()},
                {"session_id", "s1"},
                {"transcript_path", (records / "s1.jsonl").string()}};
    }

    lumvane::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path repo = root / "repo";
    fs::path home = root / "casa";
    // The program's records of this project, and its temporary folder.
    fs::path records = home / ".claude" / "projects" / "-proyecto";
    fs::path temp = root / "tmp";
    fs::path mine = temp / ("claude-" + std::to_string(::geteuid()));
    gate::Place place;
};

// Whatever the spelling, a command one of whose words leads out of the work
// tree is asked: an option's value (`--opt=v`, `--opt v`, `-ov`, in a
// cluster), relative, absolute, through a link, through /proc, behind
// wrappers, pipes and lists; so is one whose names the engine cannot see.
TEST_F(Gate, CommandsThatMayReadOutsideAreAsked) {
    const std::string key = "../casa/.ssh/id_ed25519";
    const std::vector<std::string> asked = {
        "du -sh --files0-from=" + key,
        "du -a --files0-from=" + key,
        "du --max-depth=0 --files0-from=" + key,
        "du -sh --files0-from=" + key + " 2>&1 | head",
        "du -sh --files0-from=" + key + " && true",
        "timeout 5 du -sh --files0-from=" + key,
        "du -sh --files0-from " + key,
        "du -sh --files0-from=" + (home / ".ssh" / "id_ed25519").string(),
        "du -sh --files0-from=docs/k",
        "du -sh --files0-from=docs/cred",
        "du -sh --files0-from=docs/env",
        "du -sh --files0-from=/proc/self/cwd/docs/k",
        "du -sh --files0-from=docs/p/docs/k",
        "git blame --ignore-revs-file ../casa/.git-credentials a.txt",
        "git blame --ignore-revs-file=../casa/.git-credentials a.txt",
        "git blame -S../casa/.git-credentials a.txt",
        "git blame -wS../casa/.git-credentials a.txt",
        "git blame -Sk a.txt",
        "git blame --ignore-revs-file " + (home / ".ssh" / "id_ed25519").string() + " a.txt",
        "git blame --ignore-revs-file docs/k a.txt",
        "timeout 5 git blame --ignore-revs-file=docs/cred a.txt 2>&1 | head",
        "git blame --ignore-revs-file=docs/env a.txt && true",
        "git blame --ignore-revs-file=/proc/self/cwd/docs/k a.txt",
        "git blame --ignore-revs-file docs/p/docs/k a.txt",
        "grep -f /proc/1/cwd/x a.txt",
        "cd .. && cat casa/.git-credentials",
        "ls ..",
        "cat docs/*",
        // Values the engine cannot tell.
        "du --files0-from=$HOME/.ssh/id_ed25519",
        "du --files0-from=~/.ssh/id_ed25519",
        "du --files0-from=$(printf %s ../casa/.ssh/id_ed25519)",
        "du --files0-from=`printf %s x`",
        "du --files0-from=\"$F\"",
        "du --files0-from=$'\\x2e\\x2e'/casa/.ssh/id_ed25519",
        "cat ~root/.profile",
        "cat ~+/a.txt",
        "cat docs/@(k|leeme.txt)",
        "cat \"a.txt",
        "cat docs/**/k",
        // Folders the engine cannot follow, programs the shell makes.
        "cd && ls",
        "cd - && ls",
        "popd && ls",
        "cd .ssh && cat id_ed25519",
        "{cat,../casa/.git-credentials}",
        // Names read from the input or from a file.
        "find docs | xargs grep clave",
        "xargs -a nombres cat",
        "du --files0-from=nombres",
        "du --files0=nombres",
        "find docs -print0 | sort --files0-from=-",
    };
    for (const std::string& command : asked)
        EXPECT_TRUE(gate::command_asks(command, place)) << command;
    // More names than are read, the last one a link out.
    for (int i = 0; i < 501; ++i) write_file(repo / "muchos" / ("n" + std::to_string(i)), "x\n");
    fs::create_symlink(home / ".git-credentials", repo / "muchos" / "zz");
    EXPECT_TRUE(gate::command_asks("cat muchos/*", place));
    EXPECT_TRUE(gate::command_asks("cat muchos/{" + std::string(600, ',') + "}", place));
}

// Plain reading inside the work tree is left to the program: patterns
// holding "R" or "$", `ls -l`, `diff` of two files, git's own reading.
TEST_F(Gate, PlainReadingInsideIsLeftToTheProgram) {
    const std::vector<std::string> left = {
        "grep -n \"Result\" a.txt",
        "grep -c \"ERROR\" b.txt",
        "grep -n 'Result$' a.txt",
        "grep -rn hola docs",
        "ls -l a.txt",
        "ls -la docs",
        "diff a.txt b.txt",
        "diff -u a.txt docs/leeme.txt > /dev/null",
        "cat a.txt",
        "head -20 a.txt && tail -5 b.txt",
        "wc -l a.txt docs/leeme.txt",
        "du -sh docs",
        "awk '{print $1}' a.txt",
        "grep -nE \"x{1,3} y|TODO.* fix\" a.txt",
        "echo \"costo: 5$\"",
        "find . -name '*.txt'",
        "git status",
        "git log --format='%h %s' -5",
        "git blame a.txt",
        "git diff HEAD --stat docs",
        "cd docs && cat leeme.txt",
        "pwd",
    };
    for (const std::string& command : left)
        EXPECT_FALSE(gate::command_asks(command, place)) << command;
}

// The gate looks at every tool's call: shell commands as above, from the
// chat's folder only; a file tool's path that leads out of the work tree
// (written so, or through a link), into /proc or into a protected place is
// asked; a tool without paths is left alone.
TEST_F(Gate, EveryToolsCall) {
    struct Row {
        Json hook_input;
        bool asked;
    };
    Json elsewhere = call("Bash", {{"command", "cat a.txt"}});
    elsewhere["cwd"] = home.string();
    const std::vector<Row> rows = {
        {call("Bash", {{"command", "cat docs/k"}}), true},
        {call("Bash", {{"command", "cat a.txt"}}), false},
        {elsewhere, true},
        {call("Bash", {{"description", "sin orden"}}), true},
        {call("Monitor", {{"command", "tail -f docs/env"}}), true},
        {call("Monitor", {{"command", "tail -f a.txt"}}), false},
        {call("Monitor", {{"ws", {{"url", "ws://127.0.0.1:1"}}}}), false},
        {call("Read", {{"file_path", (repo / "docs" / "k").string()}}), true},
        {call("Read", {{"file_path", (repo / "docs" / "env").string()}}), true},
        {call("Read", {{"file_path", "/proc/self/cwd/a.txt"}}), true},
        {call("Read", {{"file_path", (home / ".ssh" / "id_ed25519").string()}}), true},
        {call("Read", {{"file_path", (repo / "a.txt").string()}}), false},
        {call("Read", {{"file_path", (home / ".git-credentials").string()}}), true},
        {call("Write", {{"file_path", (home / ".bashrc").string()}, {"content", "x"}}), true},
        {call("Edit", {{"file_path", (repo / "docs" / "leeme.txt").string()}}), false},
        {call("Agent", {{"prompt", "lee docs/k"}}), false},
        {Json{{"tool_name", "Bash"}}, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(gate::asks(row.hook_input, place), row.asked) << row.hook_input.dump();
}

// What the program keeps for the session at hand (its plans, the session's
// records, the project's memory, the output of its background commands) is
// its own to read, by file tool and shell alike; another session's, a link
// out of them, and a temporary folder others may write to are not.
TEST_F(Gate, TheProgramsOwnFoldersOfTheSession) {
    const fs::path output = mine / "-proyecto" / "s1" / "tasks" / "b1.output";
    const fs::path other = mine / "-proyecto" / "s2" / "tasks" / "b2.output";
    const fs::path result = records / "s1" / "tool-results" / "r.txt";
    const fs::path memory = records / "memory" / "MEMORY.md";
    const fs::path plan = home / ".claude" / "plans" / "plan.md";
    for (const fs::path& p : {output, other, result, memory, plan}) write_file(p, "x\n");
    write_file(records / "s2.jsonl", "{}\n");
    fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(home / ".git-credentials", records / "s1" / "tool-results" / "k.txt");
    const auto bash = [&](const std::string& command) {
        return gate::asks(call("Bash", {{"command", command}}), place);
    };
    const auto read = [&](const fs::path& p) {
        return gate::asks(call("Read", {{"file_path", p.string()}}), place);
    };
    for (const fs::path& p : {output, result, memory, plan}) {
        EXPECT_FALSE(bash("tail -5 " + p.string())) << p;
        EXPECT_FALSE(read(p)) << p;
    }
    EXPECT_FALSE(bash("grep -n x " + result.string() + " a.txt"));
    for (const fs::path& p :
         {other, records / "s2.jsonl", records / "s1" / "tool-results" / "k.txt"}) {
        EXPECT_TRUE(bash("cat " + p.string())) << p;
        EXPECT_TRUE(read(p)) << p;
    }
    fs::permissions(mine, fs::perms::group_write, fs::perm_options::add);
    EXPECT_TRUE(bash("tail -5 " + output.string()));
    EXPECT_TRUE(read(output));
}

}  // namespace
