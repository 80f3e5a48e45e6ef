/*
 * Starts programs with posix_spawn, their output and error going to pipes, and collects how they
 * end. `spawn` prepares pipes, file actions, signal state, arguments and environment before the
 * one call that creates the process. A guarded run starts the guard instead, with the program
 * among its arguments, and waits for its word that the program started. The `Child` given back
 * remembers its status once reaped, and both waiting and signalling depend on that.
 */
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/pipe_reader.h"
#include "base/run_guard.h"

extern char** environ;

namespace lumvane::base {
namespace {

int status_code(int status) {
    return ExitStatus::from_wait_status(status).code_or_minus_one();
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Expected<Pipe, std::string> make_pipe() {
    int fds[2];
    // Close-on-exec from the start: a program spawned meanwhile by another thread would otherwise
    // inherit the write end, and the reader would not see end of file while that program ran.
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(std::string(strerror(errno)));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// RAII holders for the posix_spawn attribute objects.
struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};
struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

void reap(pid_t pid) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the guard's word on the program's start; a guard that failed
// to start it is reaped.
Expected<Unit, std::string> await_start(pid_t guard, const UniqueFd& link) {
    using run_guard::Word;
    const std::optional<Word> word = run_guard::read_word(link.get());
    if (word && word->kind == Word::Started && word->value == 0) return Unit{};
    reap(guard);
    // The value is an errno from the guard's own attempt, so the caller gets the reason the
    // program did not start.
    if (word && word->kind == Word::Started) return unexpected(std::string(strerror(word->value)));
    return unexpected(std::string("el vigilante del programa terminó antes de iniciarlo"));
}

}  // namespace

// At most one field is set: on Linux a raw status of 256 gives code 1 and one of 9 gives signal 9.
ExitStatus ExitStatus::from_wait_status(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
    return s;
}

std::string ExitStatus::describe() const {
    if (code) return "exit code " + std::to_string(*code);
    if (signal) {
        // Null for a signal without a short name, such as a real-time one. Signal 9 reads "signal
        // 9 (SIGKILL)".
        const char* abbrev = ::sigabbrev_np(*signal);
        return "signal " + std::to_string(*signal) +
               (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
    }
    return "unknown status";
}

std::optional<ExitStatus> Child::exit_status() const {
    if (!reaped_) return std::nullopt;
    return ExitStatus::from_wait_status(status_);
}

// A star counts only at the end of a pattern, where it matches by prefix: `LC_*` takes `LC_ALL`,
// and a lone `*` takes every name.
bool env_name_matches(std::string_view name, const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (p.ends_with('*') ? name.starts_with(std::string_view(p).substr(0, p.size() - 1))
                             : name == p)
            return true;
    }
    return false;
}

std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        // Split at the first `=`, so a value may hold more of them. Of a name listed twice,
        // emplace keeps the first.
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

Expected<Child, std::string> spawn(const SpawnSpec& spec) {
    auto out = make_pipe();
    if (!out) return unexpected(out.error());
    auto err = make_pipe();
    if (!err) return unexpected(err.error());
    Pipe in;
    if (spec.stdin_mode == StdinMode::Pipe) {
        auto p = make_pipe();
        if (!p) return unexpected(p.error());
        in = std::move(*p);
    }

    // The actions run in the child in the order they are added. The copies made by dup2 lose
    // close-on-exec, so the numbered descriptors reach the program while the pipe ends they came
    // from do not.
    FileActions actions;
    if (spec.stdin_mode == StdinMode::Pipe) {
        posix_spawn_file_actions_adddup2(&actions.fa, in.read.get(), 0);
    } else {
        // The program reads end of file at once instead of sharing the engine's input.
        posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions.fa, out->write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.fa, err->write.get(), 2);
    // The guard finds its end of the link on `kLinkFd`; kept above it here,
    // so that none of the moves above lands on it first.
    UniqueFd link, guard_end;
    if (spec.guarded) {
        int ends[2];
        // A packet socket keeps message boundaries, so each word arrives as one message, and
        // either side can see the other close.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return unexpected(std::string(strerror(errno)));
        link.reset(ends[0]);
        guard_end.reset(ends[1]);
        if (guard_end.get() <= run_guard::kLinkFd)
            guard_end = UniqueFd(::fcntl(guard_end.get(), F_DUPFD_CLOEXEC, run_guard::kLinkFd + 1));
        if (!guard_end.valid()) return unexpected(std::string(strerror(errno)));
        posix_spawn_file_actions_adddup2(&actions.fa, guard_end.get(), run_guard::kLinkFd);
    }
    // The exec comes after the actions, so a relative program path is resolved from `cwd`.
    if (!spec.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions.fa, spec.cwd.c_str());
    }

    SpawnAttr attr;
    // Ignored signals and the signal mask survive an exec. Without this reset a program could
    // start with SIGPIPE ignored or blocked, as it may be in the calling thread.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGQUIT);
    sigset_t empty;
    sigemptyset(&empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigdefault(&attr.attr, &defaults);
    posix_spawnattr_setsigmask(&attr.attr, &empty);
    if (spec.new_process_group || spec.guarded) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Zero makes the child the leader of a new group whose id is its own pid, which is why
        // `signal_group` can use the negated pid.
        posix_spawnattr_setpgroup(&attr.attr, 0);
    }
    posix_spawnattr_setflags(&attr.attr, flags);

    std::vector<std::string> argv_s;
    if (spec.guarded) argv_s.push_back(run_guard::kName);
    argv_s.push_back(spec.program);
    argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
    // Pointers are taken only once `argv_s` is complete: growing it could move the strings and
    // leave them dangling. The same holds for `env_s` below.
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The environment's own "name=value" entries are passed as they are,
    // without a copy of the whole environment for every run.
    std::vector<std::string> env_s;
    std::vector<char*> envp;
    std::string mark = run_guard::kMark;
    if (spec.guarded) envp.push_back(mark.data());
    // In both branches drops touch only the base environment and settings come after, so a name in
    // both `env_drop` and `env_set` ends up set.
    if (spec.env) {
        std::map<std::string, std::string> env = *spec.env;
        std::erase_if(env,
                      [&](const auto& kv) { return env_name_matches(kv.first, spec.env_drop); });
        for (const auto& [k, v] : spec.env_set) env[k] = v;
        env_s.reserve(env.size());
        for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    } else {
        auto replaced = [&](std::string_view name) {
            for (const auto& [k, v] : spec.env_set) {
                if (k == name) return true;
            }
            return env_name_matches(name, spec.env_drop);
        };
        for (char** e = environ; e && *e; ++e) {
            const char* eq = ::strchr(*e, '=');
            if (eq == nullptr || replaced(std::string_view(*e, static_cast<size_t>(eq - *e))))
                continue;
            envp.push_back(*e);
        }
        // The last setting of a name counts, as when they went through a map.
        env_s.reserve(spec.env_set.size());
        for (auto it = spec.env_set.rbegin(); it != spec.env_set.rend(); ++it) {
            // The walk is backwards, so what comes before `it` was set later: A=1, B=2, A=3 gives
            // A=3 and B=2, and A=1 is skipped.
            bool later = std::any_of(spec.env_set.rbegin(), it,
                                     [&](const auto& kv) { return kv.first == it->first; });
            if (!later) env_s.push_back(it->first + "=" + it->second);
        }
    }
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // PATH is not searched: posix_spawn takes a path, so a bare name is looked for only in the
    // working directory.
    const char* program = spec.guarded ? run_guard::kProgram : spec.program.c_str();
    int rc = posix_spawn(&pid, program, &actions.fa, &attr.attr, argv.data(), envp.data());
    // The error is the return value itself, not errno.
    if (rc != 0) return unexpected(std::string(strerror(rc)));
    if (spec.guarded) {
        guard_end.reset();  // the guard's alone: it must see the engine's end close
        auto started = await_start(pid, link);
        if (!started) return unexpected(started.error());
    }
    // The child's ends of the pipes stay behind and close on return. If the write ends stayed open
    // here, the readers would not see end of file when the program ends.
    return Child(pid, std::move(in.write), std::move(out->read), std::move(err->read),
                 spec.new_process_group || spec.guarded, std::move(link));
}

// An empty optional means still running. Once reaped, the answer comes from the stored status,
// since a second waitpid would fail.
Expected<std::optional<int>, std::string> Child::try_wait() {
    if (reaped_) return std::optional<int>(status_code(status_));
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0) return unexpected(std::string(strerror(errno)));
    if (r == 0) return std::optional<int>();
    reaped_ = true;
    status_ = status;
    return std::optional<int>(status_code(status));
}

// Shares the stored status with `try_wait`, so the two can be called in any order and repeatedly.
Expected<int, std::string> Child::wait() {
    if (reaped_) return status_code(status_);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return unexpected(std::string(strerror(errno)));
    reaped_ = true;
    status_ = status;
    return status_code(status);
}

void Child::signal(int sig) {
    // An ended child keeps its id until it is reaped; after that the number may belong to another
    // process.
    if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

void Child::signal_group(int sig) {
    if (reaped_ || pid_ <= 0) return;
    // Without a group of its own the child shares the group it was started from, so only the child
    // is signalled.
    if (own_group_) {
        ::kill(-pid_, sig);
    } else {
        ::kill(pid_, sig);
    }
}

Expected<Captured, std::string> run_capture(const SpawnSpec& spec) {
    auto child = spawn(spec);
    if (!child) return unexpected(child.error());
    // Both pipes are drained while the program runs: one that filled an unread pipe would block on
    // it, and `wait` would not return.
    PipeReader out(std::move(child->stdout_pipe()));
    PipeReader err(std::move(child->stderr_pipe()));
    auto code = child->wait();
    if (!code) return unexpected(code.error());
    Captured c;
    // `take` joins the reader, so this also waits for descendants that still hold the write end
    // open.
    c.out = out.take();
    c.err = err.take();
    c.exit_code = *code;
    return c;
}

}  // namespace lumvane::base
