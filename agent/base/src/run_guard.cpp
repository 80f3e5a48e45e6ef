#include "base/run_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "descendants.h"

namespace lumvane::base::run_guard {

namespace {

// The guards run before the program's own start-up: they only make system
// calls until they exit.

// The link between the two guards, in both.
constexpr int kPartnerFd = kLinkFd + 1;

// What the engine or a terminal sends the run's group is meant for the
// program alone.
constexpr int kIgnored[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                            SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU};

enum class Role { Outer, Inner };

void send_word(Word w) {
    ssize_t n;
    do {
        n = ::send(kLinkFd, &w, sizeof w, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
}

[[noreturn]] void fail_start(int error) {
    send_word({Word::Started, error, 0});
    ::_exit(127);
}

void close_from(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0u, 0) == 0) return;
#endif
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

void move_to(int fd, int target) {
    if (fd == target) return;
    ::dup2(fd, target);
    ::close(fd);
}

// The engine's pipes stay with the program alone: their ends close when it
// and what it started are gone.
void null_stdio() {
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    for (int target = 0; target <= 2; ++target) ::dup2(fd, target);
    ::close(fd);
}

void become_a_guard() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : kIgnored) ::sigaction(sig, &ignore, nullptr);
    // Ends of children are read from a descriptor.
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &children, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ::prctl(PR_SET_NAME, kName, 0, 0, 0);
}

// Ends the way the process that gave `status` ended.
[[noreturn]] void exit_like(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct sigaction original {};
        original.sa_handler = SIG_DFL;
        ::sigaction(sig, &original, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
        ::kill(::getpid(), sig);
        ::_exit(128 + sig);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// How often the outer guard wakes the inner one once the engine is gone, and
// how long it leaves the inner one to end the run before ending it itself.
constexpr int kWakeEveryMs = 100;
constexpr int64_t kInnerGraceNs = 1'000'000'000;

int64_t monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Ends everything under this guard and reaps it all; `child`'s status is
// kept when it is reaped here.
void end_everything(pid_t child, int& status, bool& ended) {
    for (;;) {
        descendants::end_all();
        int st = 0;
        pid_t r = ::waitpid(-1, &st, 0);
        if (r < 0 && errno == EINTR) continue;
        while (r > 0) {
            if (r == child) {
                status = st;
                ended = true;
            }
            r = ::waitpid(-1, &st, WNOHANG);
        }
        // Still some: not stopped in time, they are ended again.
        if (r < 0 && errno == ECHILD) return;
    }
}

[[noreturn]] void watch(Role role, pid_t child) {
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    const int signals = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    int status = 0;
    bool ended = false;
    bool told = false;
    bool engine_gone = false;
    int64_t inner_given_until = 0;
    for (;;) {
        // A negative descriptor is left out of the poll.
        pollfd fds[3] = {
            {engine_gone ? -1 : kLinkFd, POLLIN, 0}, {kPartnerFd, POLLIN, 0}, {signals, POLLIN, 0}};
        // Without the descriptor, ends of children are looked for now and
        // then; once the engine is gone, the inner guard is woken now and then.
        const bool polling = signals < 0 || engine_gone;
        const int n = ::poll(fds, signals >= 0 ? 3 : 2, polling ? kWakeEveryMs : -1);
        if (n < 0 && errno == EINTR) continue;
        // Nothing ever arrives on either link: readable means closed.
        if (n < 0 || fds[1].revents != 0) break;
        if (fds[0].revents != 0) {
            if (role == Role::Inner) break;
            // While the inner guard lives, all the run is under it and it
            // ends it itself; were this guard to stop or kill it and then be
            // killed, nothing would end the rest. So at first it is only
            // woken, should something have stopped it, and this guard ends
            // what it leaves.
            engine_gone = true;
            inner_given_until = monotonic_ns() + kInnerGraceNs;
        }
        if (engine_gone && !ended) {
            // Something that keeps stopping the inner guard must not keep the
            // run alive: past its time this guard ends everything itself.
            if (monotonic_ns() > inner_given_until) break;
            ::kill(child, SIGCONT);
        }
        if (signals >= 0 && fds[2].revents != 0) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) > 0) {
            }
        }
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(-1, &st, WNOHANG)) > 0) {
            if (r != child) continue;
            status = st;
            ended = true;
        }
        if (!ended) continue;
        const bool none_left = r < 0 && errno == ECHILD;
        if (role == Role::Inner) {
            if (!told) send_word({Word::Ended, status, none_left ? 0 : 1});
            told = true;
            if (none_left) ::_exit(0);
        } else {
            if (none_left) exit_like(status);
            // The inner guard was killed: what it held is this one's now.
            break;
        }
    }
    end_everything(child, status, ended);
    if (role == Role::Inner) {
        if (ended && !told) send_word({Word::Ended, status, 0});
        ::_exit(0);
    }
    exit_like(ended ? status : W_EXITCODE(1, 0));
}

// The program, with default signal actions, none blocked, and only the
// standard descriptors; should its guard die, it dies too.
[[noreturn]] void start_program(char** argv, char** envp, pid_t guard, int error_pipe) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != guard) ::_exit(127);
    struct sigaction original {};
    original.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &original, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The pipe that reports a failed start closes itself when the program starts.
    if (::dup3(error_pipe, kLinkFd, O_CLOEXEC) < 0) ::_exit(127);
    close_from(kLinkFd + 1);
    ::execve(argv[0], argv, envp);
    const int error = errno;
    (void)!::write(kLinkFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void inner(char** argv, char** envp) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) fail_start(errno);
    const pid_t self = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) fail_start(errno);
    if (program == 0) start_program(argv, envp, self, error_pipe[1]);
    ::close(error_pipe[1]);
    // The program stays in the run's group; this guard leaves it, so that a
    // SIGKILL to the group leaves it to end the rest.
    ::setpgid(0, 0);
    null_stdio();
    int error = 0;
    ssize_t n;
    do {
        n = ::read(error_pipe[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(error_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int st;
        ::waitpid(program, &st, 0);
        fail_start(error);
    }
    send_word({Word::Started, 0, 0});
    watch(Role::Inner, program);
}

[[noreturn]] void outer(char** argv, char** envp) {
    become_a_guard();
    close_from(kLinkFd + 1);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fail_start(errno);
    const pid_t child = ::fork();
    if (child < 0) fail_start(errno);
    if (child == 0) {
        ::close(pair[0]);
        move_to(pair[1], kPartnerFd);
        inner(argv, envp);
    }
    ::close(pair[1]);
    move_to(pair[0], kPartnerFd);
    null_stdio();
    watch(Role::Outer, child);
}

// Recognised before anything else of the program runs.
__attribute__((constructor(101))) void become_a_guard_when_asked(int argc, char** argv,
                                                                 char** envp) {
    if (argc < 2 || !argv || !argv[0] || std::strcmp(argv[0], kName) != 0) return;
    if (!envp || !envp[0] || std::strcmp(envp[0], kMark) != 0) return;
    outer(argv + 1, envp + 1);
}

}  // namespace

std::optional<Word> read_word(int link) {
    Word w;
    ssize_t n;
    do {
        n = ::recv(link, &w, sizeof w, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof w)) return std::nullopt;
    return w;
}

}  // namespace lumvane::base::run_guard
