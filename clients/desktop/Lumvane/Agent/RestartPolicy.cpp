/*
 * Keeps a sliding window of restart times: each call first drops those at least `window_` old,
 * then counts the rest.
 */
#include "Lumvane/Agent/RestartPolicy.h"

namespace lumvane::app {

RestartPolicy::RestartPolicy(Clock::duration window, int limit) : window_(window), limit_(limit) {}

bool RestartPolicy::allowRestart(Clock::time_point now) {
    while (!restarts_.empty() && now - restarts_.front() >= window_) restarts_.pop_front();
    // A refusal is not recorded, so refused calls do not prolong the wait.
    if (int(restarts_.size()) >= limit_) return false;
    restarts_.push_back(now);
    return true;
}

}  // namespace lumvane::app
