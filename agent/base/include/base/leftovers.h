#pragma once
// What guarded programs (run_guard.h) left running when they ended, held by
// their guards until the owner, such as the chat the programs worked for,
// ends it.

#include <sys/types.h>

#include <mutex>
#include <vector>

#include "base/unique_fd.h"

namespace lumvane::base {

// The outer guard of a finished run, the engine's child not yet reaped, and
// the engine's end of its link.
struct HeldGuard {
    pid_t pid = -1;
    UniqueFd link;
};

// Ends what the guard holds, then reaps it: the engine's end of the link
// closes, on which both guards end everything under them and exit; a guard
// that does not exit within `wait` is killed, and the other one ends the rest.
void end_held(HeldGuard guard, int wait_ms = 5000);

class Leftovers {
  public:
    Leftovers() = default;
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers() { end(); }

    // Keeps the guard until `end`; once ended, ends it at once. Guards that
    // have exited meanwhile (nothing was left under them) are reaped.
    void keep(HeldGuard guard);
    // Ends everything kept, and from now on whatever is kept.
    void end();

  private:
    std::mutex mutex_;
    bool ended_ = false;
    std::vector<HeldGuard> guards_;
};

}  // namespace lumvane::base
