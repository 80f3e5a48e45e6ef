#pragma once
// The one supervised child run: git, the assistant's program and every probe
// run through it. The child starts in a process group of its own; the calling
// thread reads its output, watches a cancel token and a deadline, ends the
// whole group when either fires, and after the child has exited reads what is
// left on its pipes for a bounded time only: a background process that
// inherited the pipes (a hook's "sleep &") must not hold the caller.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_token.h"
#include "base/expected.h"
#include "base/head_tail.h"
#include "base/leftovers.h"
#include "base/process.h"
#include "base/unique_fd.h"

namespace lumvane::base {

struct Supervision {
    // What to start; the run always gives the child its own process group.
    SpawnSpec spawn;
    // Written to the child's standard input, which is then closed.
    std::optional<std::string> input;
    // The caller writes standard input itself (take_stdin); ignored with `input`.
    bool keep_stdin = false;
    // Set: the program runs under a guard (see run_guard.h), for programs
    // that must not work on unwatched: nothing it starts, even in a session
    // of its own, outlives the engine, however the engine ends. The run ends
    // with the program (the child is the guard); what the program left
    // running is kept here until this ends.
    std::shared_ptr<Leftovers> leftovers;
    // Set: the group is killed and the run ends as Cancelled.
    std::optional<CancelToken> cancel;
    // From the start; covers the drain too. Absent: no limit.
    std::optional<std::chrono::milliseconds> time_limit;
    // When cancel or the deadline ends the run, the group first gets SIGTERM
    // and this long to end (git then removes its lock files); then SIGKILL.
    // Zero: SIGKILL at once.
    std::chrono::milliseconds term_grace{0};
    // How long the pipes are still read after the child ended.
    std::chrono::milliseconds drain{1500};
    // How often the cancel token and the deadline are looked at.
    std::chrono::milliseconds poll_interval{100};
    // Bytes kept of each stream; the rest is read and dropped. Absent: all.
    std::optional<size_t> output_cap;
    // Set: standard error keeps only its first and last bytes, in whole lines
    // (see head_tail.h), instead of `output_cap`; the rest is read, counted
    // and dropped.
    std::optional<HeadAndTail::Bounds> err_bounds;
    // Each chunk as it arrives, on the waiting thread (also past the cap).
    std::function<void(std::string_view)> on_stdout;
    std::function<void(std::string_view)> on_stderr;
    // On the waiting thread each time the run wakes, after what came was
    // handed on: at least every poll_interval while the child runs, so a
    // caller may act on time though nothing more arrives.
    std::function<void()> on_wake;
};

enum class RunEnd { Exited, Cancelled, TimedOut };

struct RunOutcome {
    RunEnd end = RunEnd::Exited;
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_truncated = false;
    bool err_truncated = false;
    // With `err_bounds`: the bytes of standard error left out, which stood at
    // `err_cut` in `err`.
    size_t err_left_out = 0;
    size_t err_cut = 0;
    // False when the drain ended with a pipe still open (it was abandoned).
    bool drained = true;
};

class SupervisedChild {
  public:
    // Starts the child; the error is the operating system's description.
    static Expected<SupervisedChild, std::string> start(Supervision s);

    SupervisedChild(SupervisedChild&&) noexcept;
    SupervisedChild& operator=(SupervisedChild&&) = delete;
    SupervisedChild(const SupervisedChild&) = delete;
    SupervisedChild& operator=(const SupervisedChild&) = delete;
    // A child not waited to its end is killed with its group and reaped.
    ~SupervisedChild();

    // Also the id of the child's process group (a guarded run's: its guard's).
    pid_t pid() const { return child_.pid(); }
    // The standard-input pipe, for a run started with keep_stdin.
    UniqueFd take_stdin() { return std::move(child_.stdin_pipe()); }

    // Supervises the child to its end on the calling thread (once). The error
    // is the description of a failed poll or wait.
    Expected<RunOutcome, std::string> wait();

  private:
    SupervisedChild(Supervision s, Child child, UniqueFd pidfd);

    Supervision s_;
    Child child_;
    UniqueFd pidfd_;
    std::chrono::steady_clock::time_point started_;
    bool waited_ = false;
    bool owns_ = true;  // false once moved from, or the guard handed to the leftovers
};

// start() then wait(); both kinds of failure as the description text.
Expected<RunOutcome, std::string> run_supervised(Supervision s);

}  // namespace lumvane::base
