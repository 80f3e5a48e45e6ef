/*
 * Launches a supervised child and repeats the launch after a pause as long as the error is the
 * "text file busy" one.
 */
#include "assistant/cli/process.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace lumvane::assistant::cli::process {

void really_sleep(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
}

lumvane::base::Expected<lumvane::base::SupervisedChild, std::string> retrying(
    const lumvane::base::Supervision& order, const Sleep& sleep) {
    // The process layer reports the start error as strerror's text.
    const std::string busy = std::strerror(ETXTBSY);
    constexpr int kRetries = 20;
    for (int retry = 0;; ++retry) {
        auto child = lumvane::base::SupervisedChild::start(order);
        // Success, a different error or the twentieth retry ends the loop, so the caller gets the
        // last result unchanged and no pause follows it.
        if (child || child.error() != busy || retry == kRetries) return child;
        sleep(std::chrono::milliseconds(10 * (retry + 1)));
    }
}

}  // namespace lumvane::assistant::cli::process
