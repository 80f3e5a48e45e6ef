#include "base/supervised_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/run_guard.h"
#include "sigpipe_blocked.h"

namespace lumvane::base {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when the child exits, so exits are seen
// at once without reaping; without one (old kernels) exits are polled.
UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
    (void)pid;
    return UniqueFd();
}

std::string errno_text() {
    return std::string(::strerror(errno));
}

int to_poll_timeout(Clock::duration d) {
    if (d <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// One output pipe and where its bytes go.
struct Stream {
    UniqueFd fd;
    std::string* data;
    bool* truncated;
    const std::function<void(std::string_view)>* on_chunk;
    // Set: what is kept, in place of `data` and the cap.
    std::optional<HeadAndTail> bounded;

    // Reads once; the pipe is closed at its end or on an error.
    void read_some(std::vector<char>& buf, const std::optional<size_t>& cap) {
        ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            fd.reset();
            return;
        }
        std::string_view chunk(buf.data(), static_cast<size_t>(n));
        if (bounded) {
            bounded->append(chunk);
            if (*on_chunk) (*on_chunk)(chunk);
            return;
        }
        size_t keep = chunk.size();
        if (cap) keep = std::min(keep, *cap - std::min(*cap, data->size()));
        data->append(chunk.substr(0, keep));
        if (keep < chunk.size()) *truncated = true;
        if (*on_chunk) (*on_chunk)(chunk);
    }
};

Expected<int, std::string> reap_blocking(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return unexpected(errno_text());
    return status;
}

}  // namespace

SupervisedChild::SupervisedChild(Supervision s, Child child, UniqueFd pidfd)
    : s_(std::move(s)),
      child_(std::move(child)),
      pidfd_(std::move(pidfd)),
      started_(Clock::now()) {}

SupervisedChild::SupervisedChild(SupervisedChild&& o) noexcept
    : s_(std::move(o.s_)),
      child_(std::move(o.child_)),
      pidfd_(std::move(o.pidfd_)),
      started_(o.started_),
      waited_(o.waited_),
      owns_(std::exchange(o.owns_, false)) {}

SupervisedChild::~SupervisedChild() {
    // Also after a wait that ended early (a callback that threw). A guarded
    // run's outer guard dies with its group; the inner one ends the rest.
    if (!owns_ || child_.pid() <= 0 || child_.reaped()) return;
    ::kill(-child_.pid(), SIGKILL);
    (void)reap_blocking(child_.pid());
}

Expected<SupervisedChild, std::string> SupervisedChild::start(Supervision s) {
    s.spawn.new_process_group = true;
    s.spawn.guarded = s.leftovers != nullptr;
    if (s.input || s.keep_stdin) s.spawn.stdin_mode = StdinMode::Pipe;
    auto child = spawn(s.spawn);
    if (!child) return unexpected(child.error());
    UniqueFd pidfd = open_pidfd(child->pid());
    return SupervisedChild(std::move(s), std::move(*child), std::move(pidfd));
}

Expected<RunOutcome, std::string> SupervisedChild::wait() {
    if (waited_) return unexpected(std::string("the run was already waited for"));
    waited_ = true;
    const pid_t pid = child_.pid();

    RunOutcome o;
    // A guarded run: the guard's word on the program's end, and whether
    // something the program started still runs under the guard.
    const bool guarded = s_.leftovers != nullptr;
    UniqueFd link = std::move(child_.guard_link());
    std::optional<int> program;
    bool holding = false;
    auto ended = [&] { return child_.reaped() || program.has_value(); };
    Stream out{std::move(child_.stdout_pipe()), &o.out, &o.out_truncated, &s_.on_stdout, {}};
    Stream err{std::move(child_.stderr_pipe()), &o.err, &o.err_truncated, &s_.on_stderr, {}};
    if (s_.err_bounds) err.bounded.emplace(*s_.err_bounds);
    UniqueFd in;
    size_t in_off = 0;
    std::optional<SigpipeBlocked> sigpipe;
    if (s_.input) {
        in = std::move(child_.stdin_pipe());
        if (s_.input->empty()) in.reset();
        if (in.valid()) {
            int flags = ::fcntl(in.get(), F_GETFL);
            if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags | O_NONBLOCK);
            sigpipe.emplace();
        }
    }

    std::optional<Clock::time_point> deadline;
    if (s_.time_limit) deadline = started_ + *s_.time_limit;
    std::optional<Clock::time_point> drain_until;
    // The drain is bounded by the deadline too, unless the deadline is what
    // ended the child.
    auto start_drain = [&](bool bounded_by_deadline) {
        if (drain_until) return;
        drain_until = Clock::now() + s_.drain;
        if (bounded_by_deadline && deadline) drain_until = std::min(*drain_until, *deadline);
        in.reset();
    };
    // The group is signalled before its leader is reaped, so its id cannot
    // have been reused by then.
    auto end_group = [&](RunEnd why) -> Expected<Unit, std::string> {
        o.end = why;
        if (s_.term_grace.count() > 0) {
            ::kill(-pid, SIGTERM);
            auto until = Clock::now() + s_.term_grace;
            for (;;) {
                siginfo_t info{};
                // Looks without reaping: the group's id stays reserved.
                int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
                if (r < 0 && errno != EINTR) return unexpected(errno_text());
                if (r == 0 && info.si_pid == pid) break;
                auto now = Clock::now();
                if (now >= until) break;
                pollfd p{pidfd_.get(), POLLIN, 0};
                int wait_ms = to_poll_timeout(
                    std::min<Clock::duration>(until - now, std::chrono::milliseconds(10)));
                ::poll(pidfd_.valid() ? &p : nullptr, pidfd_.valid() ? 1 : 0, wait_ms);
            }
        }
        // The rest of the group (and the leader, when it did not end).
        ::kill(-pid, SIGKILL);
        auto st = reap_blocking(pid);
        if (!st) return unexpected(st.error());
        child_.mark_reaped(*st);
        start_drain(false);
        return Unit{};
    };
    auto reap_if_exited = [&]() -> Expected<Unit, std::string> {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno != EINTR) return unexpected(errno_text());
        if (r == pid) {
            child_.mark_reaped(status);
            start_drain(true);
        }
        return Unit{};
    };

    std::vector<char> buf(65536);
    auto backoff = std::chrono::milliseconds(1);
    for (;;) {
        auto now = Clock::now();
        if (!ended()) {
            std::optional<RunEnd> stop;
            if (s_.cancel && s_.cancel->is_cancelled()) {
                stop = RunEnd::Cancelled;
            } else if (deadline && now >= *deadline) {
                stop = RunEnd::TimedOut;
            }
            if (stop) {
                auto ended = end_group(*stop);
                if (!ended) return unexpected(ended.error());
                now = Clock::now();
            }
        }
        const bool pipes_open = out.fd.valid() || err.fd.valid();
        // Still to come from a guarded run: the outer guard's exit, when the
        // program left nothing; the inner guard's end, when the outer one
        // died (it ends everything under it first).
        const bool guards_ending =
            guarded && (child_.reaped() ? link.valid() : program.has_value() && !holding);
        if (ended()) {
            if (!pipes_open && !guards_ending) break;
            if (now >= *drain_until) {
                if (pipes_open) o.drained = false;
                break;
            }
        }

        pollfd fds[5];
        int count = 0;
        int out_i = -1, err_i = -1, in_i = -1, pid_i = -1, link_i = -1;
        if (out.fd.valid()) {
            out_i = count;
            fds[count++] = {out.fd.get(), POLLIN, 0};
        }
        if (err.fd.valid()) {
            err_i = count;
            fds[count++] = {err.fd.get(), POLLIN, 0};
        }
        if (in.valid()) {
            in_i = count;
            fds[count++] = {in.get(), POLLOUT, 0};
        }
        if (!child_.reaped() && pidfd_.valid()) {
            pid_i = count;
            fds[count++] = {pidfd_.get(), POLLIN, 0};
        }
        if (link.valid() && (!program || child_.reaped())) {
            link_i = count;
            fds[count++] = {link.get(), POLLIN, 0};
        }

        Clock::duration wait_for;
        if (ended()) {
            wait_for = *drain_until - now;
        } else {
            wait_for = s_.poll_interval;
            if (deadline) wait_for = std::min<Clock::duration>(wait_for, *deadline - now);
            // Without a pidfd an exit after the pipes closed is found by polling.
            if (!pidfd_.valid() && !pipes_open) {
                wait_for = std::min<Clock::duration>(wait_for, backoff);
                backoff = std::min(backoff * 2, std::chrono::milliseconds(100));
            }
        }
        int r =
            ::poll(count ? fds : nullptr, static_cast<nfds_t>(count), to_poll_timeout(wait_for));
        if (r < 0) {
            if (errno == EINTR) continue;
            return unexpected(errno_text());
        }
        constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
        if (out_i >= 0 && (fds[out_i].revents & kReady)) out.read_some(buf, s_.output_cap);
        if (err_i >= 0 && (fds[err_i].revents & kReady)) err.read_some(buf, s_.output_cap);
        if (s_.on_wake) s_.on_wake();
        if (in_i >= 0 && in.valid() && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in.get(), s_.input->data() + in_off, s_.input->size() - in_off);
            if (n > 0) in_off += static_cast<size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || in_off >= s_.input->size()) {
                in.reset();
            }
        }
        if (link_i >= 0 && (fds[link_i].revents & kReady)) {
            const auto word = run_guard::read_word(link.get());
            if (!word) {
                link.reset();  // both guards are gone
            } else if (word->kind == run_guard::Word::Ended && !program) {
                program = word->value;
                holding = word->holding != 0;
                start_drain(true);
            }
        }
        if (!child_.reaped() && (pid_i < 0 || (fds[pid_i].revents & POLLIN))) {
            auto reaped = reap_if_exited();
            if (!reaped) return unexpected(reaped.error());
        }
    }
    if (guarded && !child_.reaped()) {
        // The guard holds what the program left running, or is about to exit.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            child_.mark_reaped(status);
        } else {
            s_.leftovers->keep(HeldGuard{pid, std::move(link)});
            owns_ = false;
        }
    }
    o.status = program ? ExitStatus::from_wait_status(*program) : *child_.exit_status();
    if (err.bounded) {
        auto kept = std::move(*err.bounded).take();
        o.err = std::move(kept.text);
        o.err_left_out = kept.left_out;
        o.err_cut = kept.cut;
        o.err_truncated = kept.left_out > 0;
    }
    return o;
}

Expected<RunOutcome, std::string> run_supervised(Supervision s) {
    auto child = SupervisedChild::start(std::move(s));
    if (!child) return unexpected(child.error());
    return child->wait();
}

}  // namespace lumvane::base
