#pragma once
// A write to a pipe whose reader is gone raises SIGPIPE on the writing thread;
// while this lives the signal stays pending on this thread, and
// drop_pending() discards it, so the process never dies of it.

#include <signal.h>

#include <ctime>

namespace lumvane::base {

class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~SigpipeBlocked() {
        drop_pending();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

    void drop_pending() {
        timespec zero{0, 0};
        while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
        }
    }

  private:
    sigset_t set_;
    sigset_t previous_;
};

}  // namespace lumvane::base
