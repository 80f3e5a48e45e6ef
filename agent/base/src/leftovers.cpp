/*
 * Keeps run guards, child processes at the far end of a socket link, and later ends and reaps
 * them. A guard waits in a list under a mutex until `end` takes the whole list; one handed in
 * after that is ended at once on the caller's thread. Ending has a fixed order: shut down the
 * write side, wait a bounded time for the link to close, kill, reap.
 */
#include "base/leftovers.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/run_guard.h"

namespace lumvane::base {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is still on its way until both guards have closed their ends,
// for at most `wait_ms`.
void await_close(const UniqueFd& link, int wait_ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // Rounded up: with 0.3 ms left the poll still waits 1 ms, not zero.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        pollfd p{link.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        run_guard::Word word;
        const ssize_t n = ::recv(link.get(), &word, sizeof word, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}

}  // namespace

void end_held(HeldGuard guard, int wait_ms) {
    if (guard.pid <= 0) return;
    if (guard.link.valid()) {
        ::shutdown(guard.link.get(), SHUT_WR);
        await_close(guard.link, wait_ms);
    }
    // Not yet reaped, the id is still the guard's.
    ::kill(guard.pid, SIGKILL);
    int status;
    while (::waitpid(guard.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void Leftovers::keep(HeldGuard guard) {
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            std::erase_if(guards_, [](const HeldGuard& g) {
                int status;
                // Only 0, still running, stays in the list: an ended guard is reaped by this very
                // call, and -1 means there is no such child to wait for.
                return ::waitpid(g.pid, &status, WNOHANG) != 0;
            });
            guards_.push_back(std::move(guard));
            return;
        }
    }
    // Outside the lock, since this may wait and would hold up other callers.
    end_held(std::move(guard));
}

void Leftovers::end() {
    std::vector<HeldGuard> guards;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        guards.swap(guards_);
    }
    // Every guard is told before any is waited for.
    for (const HeldGuard& g : guards)
        if (g.link.valid()) ::shutdown(g.link.get(), SHUT_WR);
    for (HeldGuard& g : guards) end_held(std::move(g));
}

}  // namespace lumvane::base
