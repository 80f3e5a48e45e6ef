// Guarded runs: the program's run ends with the program, what it left
// running (even in sessions of its own) is held until its owner ends it,
// and a killed guard or a SIGKILL to the run's group ends all of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/supervised_run.h"
#include "testing/processes.h"

namespace lumvane::base {
namespace {

using namespace std::chrono_literals;

using lumvane::testing::eventually;
using lumvane::testing::ProcessInfo;

// Live processes whose command line holds `marker` (the guards and the
// shell of a script naming it too), or starts with it.
std::vector<pid_t> marked(const std::string& marker, bool at_start = false) {
    std::vector<pid_t> found;
    for (const ProcessInfo& p : lumvane::testing::live_processes([&](const ProcessInfo& p) {
             const size_t at = p.command_line.find(marker);
             return at != std::string::npos && (!at_start || at == 0);
         }))
        found.push_back(p.pid);
    return found;
}

std::vector<pid_t> started(const std::string& marker) {
    return marked(marker, true);
}

class GuardedRun : public ::testing::Test {
  protected:
    // Whatever a failing test left running.
    void TearDown() override {
        for (const std::string& m : markers)
            for (pid_t pid : marked(m)) ::kill(pid, SIGKILL);
    }

    std::string marker() {
        return markers.emplace_back(
            lumvane::testing::unique_sleep(static_cast<int>(markers.size())));
    }

    Supervision guarded(const std::string& script) {
        Supervision s;
        s.spawn.program = "/bin/sh";
        s.spawn.args = {"-c", script};
        s.leftovers = leftovers;
        return s;
    }

    std::shared_ptr<Leftovers> leftovers = std::make_shared<Leftovers>();
    std::vector<std::string> markers;
};

TEST_F(GuardedRun, EndsWithTheProgramAndKeepsWhatItLeftUntilItsOwnerEndsIt) {
    const std::string detached = marker(), orphaned = marker();
    auto r = run_supervised(guarded(detached + " >/dev/null 2>&1 & (" + orphaned +
                                    " >/dev/null 2>&1 &); echo listo; exit 3"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status.code, 3);
    EXPECT_EQ(r->out, "listo\n");
    EXPECT_EQ(started(detached).size(), 1u);
    EXPECT_EQ(started(orphaned).size(), 1u);

    leftovers->end();
    // Their guards too.
    EXPECT_TRUE(marked(detached).empty());
    EXPECT_TRUE(marked(orphaned).empty());
}

TEST_F(GuardedRun, TheProgramRunsAsItWouldUnguarded) {
    // Its environment, name, folder and group (the run's).
    const std::string script = "env; echo \"$0\"; pwd; cut -d' ' -f5 /proc/$$/stat";
    Supervision plain = guarded(script);
    plain.leftovers = nullptr;
    plain.spawn.env = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};
    plain.spawn.cwd = "/usr";
    Supervision under_guard = plain;
    under_guard.leftovers = leftovers;
    for (const Supervision& s : {plain, under_guard}) {
        auto child = SupervisedChild::start(s);
        ASSERT_TRUE(child) << child.error();
        const pid_t group = child->pid();
        auto r = child->wait();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status.code, 0) << r->err;
        EXPECT_EQ(r->out,
                  "PATH=/usr/bin:/bin\nPWD=/usr\n/bin/sh\n/usr\n" + std::to_string(group) + "\n");
    }

    // Only the standard descriptors; no signal blocked, none of the usual
    // ones ignored (the guards ignore some). The masks are read by the
    // shell's own process, which sed becomes: the shell blocks every signal
    // around each fork, so a child reading the shell's status from outside
    // could catch it then.
    auto r = run_supervised(
        guarded("ls /proc/$$/fd; exec sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/self/status"));
    ASSERT_TRUE(r) << r.error();
    std::istringstream lines(r->out);
    std::string fds, blocked, ignored;
    for (std::string line; std::getline(lines, line) && line.size() < 3;) fds += line + " ";
    lines.seekg(0);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() == 16 && blocked.empty())
            blocked = line;
        else if (line.size() == 16)
            ignored = line;
    }
    EXPECT_EQ(fds, "0 1 2 ");
    EXPECT_EQ(blocked, "0000000000000000");
    ASSERT_EQ(ignored.size(), 16u);
    // Signals 1 to 31; glibc's own above them ignored in every spawned child.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffu, 0u) << ignored;
}

TEST_F(GuardedRun, AProgramThatCannotStartIsTheSameError) {
    for (const char* program : {"/nonexistent/program", "/etc/hostname"}) {
        Supervision plain = guarded("");
        plain.spawn.program = program;
        plain.leftovers = nullptr;
        Supervision under_guard = plain;
        under_guard.leftovers = leftovers;
        auto expected = run_supervised(plain);
        auto got = run_supervised(under_guard);
        ASSERT_FALSE(expected);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), expected.error());
    }
}

// The program keeps starting processes in sessions of their own, while one
// of the guards, or the run's whole group, is killed: nothing is left.
TEST_F(GuardedRun, AKilledGuardOrGroupEndsTheWholeRun) {
    enum Target { OuterGuard, InnerGuard, Group };
    for (Target target : {OuterGuard, InnerGuard, Group}) {
        SCOPED_TRACE(target);
        const std::string detached = marker();
        auto child = SupervisedChild::start(
            guarded("while :; do setsid " + detached + " >/dev/null 2>&1 & sleep 0.02; done"));
        ASSERT_TRUE(child) << child.error();
        std::optional<Expected<RunOutcome, std::string>> outcome;
        std::thread waiting([&] { outcome = child->wait(); });
        // A failure here ends the run first: the thread must be joined.
        auto give_up = [&](const std::string& why) {
            ::kill(-child->pid(), SIGKILL);
            waiting.join();
            FAIL() << why;
        };
        if (!eventually([&] { return started(detached).size() >= 3; }))
            return give_up("the program started nothing");

        const pid_t outer = child->pid();
        pid_t inner = 0;
        for (const ProcessInfo& p : lumvane::testing::live_processes(
                 [&](const ProcessInfo& p) { return p.parent == outer; }))
            if (p.name == "lumvane-guard") inner = p.pid;
        if (inner <= 0) return give_up("no inner guard");
        if (::getpgid(inner) != inner) return give_up("the inner guard is in the run's group");
        ::kill(target == OuterGuard ? outer : target == InnerGuard ? inner : -outer, SIGKILL);

        // The guards and the program too.
        EXPECT_TRUE(eventually([&] { return marked(detached).empty(); }));
        waiting.join();
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->status.signal, SIGKILL);
    }
}

}  // namespace
}  // namespace lumvane::base
