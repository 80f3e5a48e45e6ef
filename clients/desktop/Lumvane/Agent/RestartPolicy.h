#pragma once

#include <chrono>
#include <deque>

namespace lumvane::app {

// Allows at most `limit` automatic restarts within any `window`; a restart counts from the
// moment the exit is handled.
class RestartPolicy {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RestartPolicy(Clock::duration window, int limit = 3);

    // Records the restart and returns true when one more is allowed at `now`.
    bool allowRestart(Clock::time_point now);
    // Forgets the restarts so far: a start asked for by the user begins a new count.
    void clear() { restarts_.clear(); }

  private:
    Clock::duration window_;
    int limit_;
    std::deque<Clock::time_point> restarts_;  // oldest first
};

}  // namespace lumvane::app
