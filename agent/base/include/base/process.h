#pragma once
// The one process layer: every child (git, claude, probes) starts here.
// Children get pipes opened with O_CLOEXEC, SIGPIPE back to its default and
// an empty signal mask; never a shell string.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace lumvane::base {

enum class StdinMode { Null, Pipe };

struct SpawnSpec {
    std::string program;
    std::vector<std::string> args{};  // without argv[0]
    std::filesystem::path cwd{};      // empty: the engine's own
    // Whole environment of the child; absent: the engine's own environment.
    std::optional<std::map<std::string, std::string>> env{};
    // Names left out of the environment above (see `env_name_matches`);
    // those in `env_set` are still set.
    std::vector<std::string> env_drop{};
    // Variables set on top of the environment above, in order.
    std::vector<std::pair<std::string, std::string>> env_set{};
    StdinMode stdin_mode = StdinMode::Null;
    bool new_process_group = false;
    // The program runs under a guard (see run_guard.h), in a new process
    // group led by the guard: the child is the guard, which tells on the
    // child's link when the program started and ended.
    bool guarded = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    static ExitStatus from_wait_status(int status);
    // The exit code, or -1 when a signal ended the child.
    int code_or_minus_one() const { return code ? *code : -1; }
    // "exit code 3" or "signal 9 (Killed)", for details and logs.
    std::string describe() const;
};

// Whether `name` is one of `patterns`: a pattern ending in "*" matches every
// name that starts with what comes before the "*", any other only itself.
bool env_name_matches(std::string_view name, const std::vector<std::string>& patterns);

// The engine's environment as a map (the first of duplicates wins, like getenv).
std::map<std::string, std::string> current_environment();

// A started child. Dropping it does not kill or reap it: callers decide.
class Child {
  public:
    Child() = default;
    Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err, bool own_group,
          UniqueFd guard_link = UniqueFd())
        : pid_(pid),
          stdin_(std::move(in)),
          stdout_(std::move(out)),
          stderr_(std::move(err)),
          guard_link_(std::move(guard_link)),
          own_group_(own_group) {}
    Child(Child&&) = default;
    Child& operator=(Child&&) = default;

    pid_t pid() const { return pid_; }
    UniqueFd& stdin_pipe() { return stdin_; }
    UniqueFd& stdout_pipe() { return stdout_; }
    UniqueFd& stderr_pipe() { return stderr_; }
    // The engine's end of a guarded child's link (run_guard.h): while it is
    // open, the guard keeps what the program left running.
    UniqueFd& guard_link() { return guard_link_; }

    // Exit status: the exit code, or -1 when a signal ended the child.
    // try_wait: nullopt while running; errno text on a failed query.
    Expected<std::optional<int>, std::string> try_wait();
    Expected<int, std::string> wait();
    // Signals the child alone, or its whole group when it has one.
    void signal(int sig);
    void signal_group(int sig);
    bool reaped() const { return reaped_; }
    // How the child ended, once reaped.
    std::optional<ExitStatus> exit_status() const;
    // Records the wait status of a reap made elsewhere (by the supervised run).
    void mark_reaped(int status) {
        reaped_ = true;
        status_ = status;
    }

  private:
    pid_t pid_ = -1;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    UniqueFd guard_link_;
    bool own_group_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

// Starts the child; the error is the operating system's description. A
// guarded child is started once the guard has started the program.
Expected<Child, std::string> spawn(const SpawnSpec& spec);

// Runs a child to its end and collects its output (no time limit).
struct Captured {
    std::string out;
    std::string err;
    int exit_code = -1;
};
Expected<Captured, std::string> run_capture(const SpawnSpec& spec);

}  // namespace lumvane::base
