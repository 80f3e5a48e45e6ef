/*
 * Runs real child processes to check one-shot runs, the version cache and the time limit. The
 * tests write small shell scripts into a temporary folder, point a command at them and read back
 * what they printed or logged; the log shows how often a script was started. The cache lasts for
 * the whole process, so each script needs a path of its own to begin uncached.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "assistant/account/cli.h"
#include "base/rt/runtime.h"
#include "testing/fake_service.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::account::cli;
using lumvane::testing::read_file;
using lumvane::testing::ScopedEnv;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

namespace {

const fs::path kClaude = LUMVANE_CLAUDE_PROGRAM;

// A sealed command for the program at `path`: its own HOME and nothing else
// of the test's environment.
ClaudeCli command(const fs::path& path, const TempDir& home) {
    ClaudeCli cli;
    cli.program = path;
    // This map is the child's whole environment, so PATH must be given for the scripts to find
    // cat, sleep and python3.
    cli.env = {{"HOME", home.path().string()},
               {"PATH", "/usr/bin:/bin"},
               {"XDG_CONFIG_HOME", (home / ".config").string()}};
    return cli;
}

fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    write_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

size_t lines(const fs::path& log) {
    // A missing log means that the script was not started, which counts as zero lines.
    if (!fs::exists(log)) return 0;
    std::string text = read_file(log);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool cached(const fs::path& program) {
    // The handle dies with this statement, so a later probe can take the lock again.
    return versions()->contains(program.string());
}

// Dead: no such process, or only its exit status left for a parent that is
// not this test to collect.
bool dead(pid_t pid) {
    // Signal 0 sends nothing and only tests whether the process can be signalled; ESRCH means that
    // it does not exist.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    // The state is the third field, after the process id and the program name. Splitting at blanks
    // works for names without any, such as python3 and sleep.
    stat >> skip >> skip >> state;
    return state == "Z";
}

}  // namespace

TEST(ClaudeCli, RunOnceCommandLineAndEnvironment) {
    TempDir dir;
    // Set in the test's own environment; the script must print "unset" for it, since the child
    // gets only cli.env.
    ScopedEnv leak({{"LUMVANE_PROBE_LEAK", std::optional<std::string>("1")}});
    fs::path echo = script(dir, "echo-args",
                           "echo \"$*|${LUMVANE_PROBE_LEAK:-unset}|$ONLY\"\ncat\necho err >&2\n"
                           "exit 3\n");
    ClaudeCli cli = command(echo, dir);
    cli.args = {"--lead", "a b"};
    cli.env["ONLY"] = "sí";
    // cat ends at once on the empty standard input, and "err" must not show up in the output. Exit
    // code 3 is a result for the caller to judge, not a failed run.
    auto run = cli.run_once({"--version", "x"});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "--lead a b --version x|unset|sí\n");
    EXPECT_EQ(run->status.code, 3);

    cli.program = dir / "missing";
    EXPECT_FALSE(cli.run_once({}));
}

TEST(ClaudeCli, PinnedProgramProbesOnceAndIsCached) {
    TempDir dir;
    fs::path log = dir / "starts.log";
    // Logs one line per start, then exec replaces the shell with the pinned program.
    fs::path wrapper =
        script(dir, "claude",
               "echo start >> '" + log.string() + "'\nexec '" + kClaude.string() + "' \"$@\"\n");
    EXPECT_EQ(command(kClaude, dir).cli_version(), (Version{2, 1, 348}));

    ClaudeCli cli = command(wrapper, dir);
    EXPECT_FALSE(cached(wrapper));
    EXPECT_EQ(cli.cli_version(), (Version{2, 1, 348}));
    EXPECT_EQ(cli.cli_version(), (Version{2, 1, 348}));
    EXPECT_EQ(lines(log), 1u);
    EXPECT_TRUE(cached(wrapper));

    // Tasks probe on the blocking pool with the same cache.
    lumvane::base::rt::Runtime rt({"probe", 1});
    EXPECT_EQ(lumvane::base::rt::block_on(rt.handle(), cli.cli_version(rt.handle())),
              (Version{2, 1, 348}));
    // Still one line: the task was answered from the cache.
    EXPECT_EQ(lines(log), 1u);
}

TEST(ClaudeCli, FailedProbesAreNotCached) {
    TempDir dir;
    fs::path log = dir / "starts.log";
    const std::string count = "echo start >> '" + log.string() + "'\n";
    struct Row {
        const char* name;
        std::string body;
    };
    // Each row breaks one condition: a version with exit code 1, a normal exit without a version,
    // and a version printed before a fatal signal.
    const Row rows[] = {
        {"exit-1", count + "'" + kClaude.string() + "' \"$@\"\nexit 1\n"},
        {"no-version", count + "echo 'Claude Code'\n"},
        {"killed", count + "echo '2.1.348 (Claude Code)'\nkill -9 $$\n"},
    };
    for (const Row& r : rows) {
        fs::remove(log);
        fs::path wrapper = script(dir, r.name, r.body);
        ClaudeCli cli = command(wrapper, dir);
        EXPECT_EQ(cli.cli_version(), std::nullopt) << r.name;
        EXPECT_EQ(cli.cli_version(), std::nullopt) << r.name;
        EXPECT_EQ(lines(log), 2u) << r.name;
        EXPECT_FALSE(cached(wrapper)) << r.name;
    }
    EXPECT_EQ(command(dir / "missing", dir).cli_version(), std::nullopt);
}

TEST(ClaudeCli, HangingProgramIsKilledWithItsGroupAtTheLimit) {
    TempDir dir;
    fs::path standin = lumvane::testing::fakes_dir() / "claude_standin.py";
    // Writes its own process id and leaves a sleeping helper in the same group. exec keeps the
    // shell's id for the hanging program, so "pid" names the process that must die.
    fs::path wrapper = script(dir, "claude",
                              "echo $$ > '" + (dir / "pid").string() + "'\n" +
                                  "sleep 600 &\necho $! > '" + (dir / "helper").string() + "'\n" +
                                  "exec python3 '" + standin.string() + "' hang\n");
    ClaudeCli cli = command(wrapper, dir);
    cli.limit = std::chrono::milliseconds(300);
    EXPECT_EQ(cli.cli_version(), std::nullopt);
    EXPECT_FALSE(cached(wrapper));

    pid_t pid = std::stoi(read_file(dir / "pid"));
    pid_t helper = std::stoi(read_file(dir / "helper"));
    EXPECT_TRUE(dead(pid));
    // The helper left in the group was sent SIGKILL too; it is reaped by
    // whoever adopted it.
    for (int i = 0; i < 500 && !dead(helper); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(dead(helper));
}
