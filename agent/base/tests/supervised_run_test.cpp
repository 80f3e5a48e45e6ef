/*
 * Runs real children through run_supervised, or through SupervisedChild when a test needs the pid,
 * the input pipe or the child's destruction. A Supervision describes the command, its input, its
 * limits and its callbacks; the outcome tells how the run ended, the child's status and the output
 * that was kept. The tests cover normal exits, cancellation, deadlines, bounded output and
 * failures to start. Processes left in the background are not children of this program, so their
 * end is read from /proc.
 */
#include "base/supervised_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumvane::base {
namespace {

using namespace std::chrono_literals;

Supervision shell(const std::string& script) {
    Supervision s;
    s.spawn.program = "/bin/sh";
    s.spawn.args = {"-c", script};
    return s;
}

// True once the process is gone or only waits to be reaped by its new
// parent; false if it still runs after a generous wait.
bool ends(pid_t pid) {
    // Up to 1000 looks 10 ms apart, about 10 s.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The name in parentheses may itself hold spaces or parentheses, so the last one is
        // sought. The state letter stands two places after it: in "42 (sh) Z 1" the parenthesis is
        // at 6 and the Z at 8.
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SupervisedRun, CollectsBothStreamsAndTheExitCode) {
    auto r = run_supervised(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end, RunEnd::Exited);
    EXPECT_EQ(r->status.code, 3);
    EXPECT_FALSE(r->status.signal);
    EXPECT_EQ(r->out, "out");
    EXPECT_EQ(r->err, "err");
    EXPECT_TRUE(r->drained);
}

TEST(SupervisedRun, AChildEndedByASignalNamesThatSignal) {
    // The shell signals itself, so there is a signal and no exit code.
    auto r = run_supervised(shell("kill -TERM $$"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->status.code);
    EXPECT_EQ(r->status.signal, SIGTERM);
    EXPECT_EQ(r->status.code_or_minus_one(), -1);
    EXPECT_EQ(r->status.describe(), "signal 15 (SIGTERM)");
}

TEST(SupervisedRun, InputIsWrittenWhileOutputIsRead) {
    // Larger than a pipe's buffer both ways: writing and reading must interleave.
    std::string input(1 << 20, 'x');
    Supervision s;
    s.spawn.program = "/bin/cat";
    s.input = input;
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status.code, 0);
    EXPECT_EQ(r->out.size(), input.size());
}

TEST(SupervisedRun, AChildThatStopsReadingItsInputDoesNotHurtTheCaller) {
    // The shell closes its input while most of the 1 MiB is still unwritten. The broken pipe must
    // neither raise SIGPIPE in this program nor turn the run into an error.
    Supervision s = shell("exec 0<&-; echo closed");
    s.input = std::string(1 << 20, 'x');
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "closed\n");
}

TEST(SupervisedRun, CancelKillsTheWholeGroup) {
    CancelToken token;
    // wait keeps the shell alive, so the SIGKILL in the status is the shell's own, while the
    // printed pid allows a check on the background sleep.
    Supervision s = shell("sleep 100000 & echo $!; wait");
    s.cancel = token;
    pid_t grandchild = 0;
    // Cancels from inside the callback, while the run is still reading; the pid is stored first
    // for the check below.
    s.on_stdout = [&](std::string_view chunk) {
        grandchild = std::stoi(std::string(chunk));
        token.cancel();
    };
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end, RunEnd::Cancelled);
    EXPECT_EQ(r->status.signal, SIGKILL);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends(grandchild));
}

TEST(SupervisedRun, ATokenSetBeforeTheStartEndsTheRunAtOnce) {
    CancelToken token;
    token.cancel();
    Supervision s = shell("sleep 100000");
    // The source was cancelled before the link was made, so the linked token must start out
    // cancelled.
    s.cancel = CancelToken::linked({token});
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end, RunEnd::Cancelled);
}

TEST(SupervisedRun, WithATermGraceTheChildMayCleanUpFirst) {
    CancelToken token;
    // The trap is set before "ready" is printed, so the cancel that this output triggers cannot
    // arrive too early. The short sleeps matter because a shell runs a trap only after its
    // foreground command has ended.
    Supervision s =
        shell("trap 'echo cleaned; exit 7' TERM; echo ready; while :; do sleep 0.05; done");
    s.cancel = token;
    s.term_grace = std::chrono::seconds(30);
    // Called for "cleaned" as well, so the token is cancelled again when it is already set.
    s.on_stdout = [&](std::string_view) { token.cancel(); };
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end, RunEnd::Cancelled);
    // The trap's own exit code, which shows that no SIGKILL came before the grace was over.
    EXPECT_EQ(r->status.code, 7);
    EXPECT_EQ(r->out, "ready\ncleaned\n");
}

TEST(SupervisedRun, TheDeadlineKillsTheGroup) {
    Supervision s = shell("sleep 100000 & echo $!; wait");
    s.time_limit = 300ms;
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end, RunEnd::TimedOut);
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_TRUE(ends(std::stoi(r->out)));
}

// A background process that keeps the pipes open outlives the child: the
// run ends after the drain, or at the deadline when that comes first.
TEST(SupervisedRun, TheDrainAfterTheExitIsBounded) {
    struct Case {
        std::chrono::milliseconds drain;
        std::optional<std::chrono::milliseconds> time_limit;
    };
    // In the first case the 200 ms drain ends the wait; in the second the 500 ms limit cuts an
    // hour's drain short.
    for (const Case& c : {Case{200ms, std::nullopt}, Case{std::chrono::hours(1), 500ms}}) {
        Supervision s = shell("sleep 100000 & echo $!");
        s.drain = c.drain;
        s.time_limit = c.time_limit;
        auto child = SupervisedChild::start(s);
        ASSERT_TRUE(child) << child.error();
        // The shell's pid is also its group's number. The background sleep stays in that group
        // after the shell has exited, so the test can still end it.
        pid_t group = child->pid();
        auto r = child->wait();
        ASSERT_TRUE(r) << r.error();
        // The child had exited by itself, so even the case that reaches its deadline counts as
        // Exited, not TimedOut.
        EXPECT_EQ(r->end, RunEnd::Exited);
        EXPECT_EQ(r->status.code, 0);
        EXPECT_FALSE(r->drained);
        ASSERT_FALSE(r->out.empty());
        pid_t background = std::stoi(r->out);
        ::kill(-group, SIGKILL);
        EXPECT_TRUE(ends(background));
    }
}

TEST(SupervisedRun, TheOutputCapKeepsTheFirstBytesAndReadsTheRest) {
    Supervision s = shell("head -c 100000 /dev/zero; head -c 5000 /dev/zero >&2");
    s.output_cap = 1000;
    size_t seen = 0;
    s.on_stdout = [&](std::string_view chunk) { seen += chunk.size(); };
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status.code, 0);
    EXPECT_EQ(r->out.size(), 1000u);
    EXPECT_TRUE(r->out_truncated);
    EXPECT_EQ(r->err.size(), 1000u);
    EXPECT_TRUE(r->err_truncated);
    // The callback gets the bytes beyond the cap too; the cap limits only what is stored, and each
    // stream has its own.
    EXPECT_EQ(seen, 100000u);
}

// A child that floods its standard error leaves only the first and last
// lines of it; everything is still read (the callback sees it all) and the
// other stream is kept whole.
TEST(SupervisedRun, ErrorBoundsKeepTheFirstAndLastLines) {
    Supervision s = shell(
        "echo primera >&2; yes 'relleno del remoto' | head -c 1000000 >&2; echo >&2; echo última "
        ">&2; "
        "head -c 300000 /dev/zero");
    s.err_bounds = HeadAndTail::Bounds{100, 100};
    size_t seen = 0;
    s.on_stderr = [&](std::string_view chunk) { seen += chunk.size(); };
    auto r = run_supervised(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out.size(), 300000u);
    EXPECT_TRUE(r->err.starts_with("primera\n")) << r->err;
    // Each filler line has 19 bytes, and 1000000 is 52631 of them plus 11 bytes, so head cuts the
    // last one to "relleno del". The bare echo then ends that line.
    EXPECT_TRUE(r->err.ends_with("relleno del remoto\nrelleno del\núltima\n")) << r->err;
    EXPECT_LE(r->err.size(), 200u);
    EXPECT_TRUE(r->err_truncated);
    // No byte goes uncounted: what was kept and what was left out add up to what the callback saw.
    EXPECT_EQ(r->err.size() + r->err_left_out, seen);
    // The head is the first 100 bytes: its last line, cut, keeps its start.
    EXPECT_EQ(r->err_cut, 100u);
    // "primera" and its line feed take 8 of the 100 bytes, four filler lines take 76, and the 16
    // left hold "relleno del remo".
    EXPECT_TRUE(r->err.substr(0, r->err_cut).ends_with("\nrelleno del remo")) << r->err;
}

TEST(SupervisedRun, AChildThatCannotStartIsAnError) {
    Supervision missing;
    missing.spawn.program = "/nonexistent/program";
    EXPECT_FALSE(run_supervised(missing));
    Supervision bad_folder = shell("true");
    bad_folder.spawn.cwd = "/nonexistent/folder";
    EXPECT_FALSE(run_supervised(bad_folder));
}

TEST(SupervisedRun, OnlyItsOwnChildIsReaped) {
    SpawnSpec other;
    other.program = "/bin/true";
    auto bystander = spawn(other);
    ASSERT_TRUE(bystander) << bystander.error();
    // The pause gives the other child time to exit during the run. A wait for just any child would
    // take its status, and its own wait below would then fail.
    auto r = run_supervised(shell("sleep 0.2"));
    ASSERT_TRUE(r) << r.error();
    auto code = bystander->wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
}

TEST(SupervisedRun, AWaitLeftByAThrowingCallbackStillEndsTheGroup) {
    Supervision s = shell("echo $$; sleep 100000");
    pid_t leader = 0;
    s.on_stdout = [&](std::string_view chunk) {
        leader = std::stoi(std::string(chunk));
        throw std::runtime_error("stop");
    };
    {
        auto child = SupervisedChild::start(s);
        ASSERT_TRUE(child) << child.error();
        // The exception passes out through wait(), and the end of this block destroys the child;
        // after that the shell, whose pid the callback noted, must not be running.
        EXPECT_THROW((void)child->wait(), std::runtime_error);
    }
    ASSERT_GT(leader, 0);
    EXPECT_TRUE(ends(leader));
}

TEST(SupervisedRun, TheCallerCanWriteInputItself) {
    Supervision s;
    s.spawn.program = "/bin/cat";
    s.keep_stdin = true;
    auto child = SupervisedChild::start(s);
    ASSERT_TRUE(child) << child.error();
    {
        // The descriptor closes at the end of this inner block. cat sees the end of its input only
        // then, so a descriptor still open during wait() would keep the run from ending.
        UniqueFd in = child->take_stdin();
        ASSERT_EQ(::write(in.get(), "hola\n", 5), 5);
    }
    auto r = child->wait();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "hola\n");
}

}  // namespace
}  // namespace lumvane::base
