#pragma once
// Starting the claude program (a run or a probe) through the one supervised
// child run, retrying while its file is busy being written.

#include <chrono>
#include <functional>
#include <string>

#include "base/expected.h"
#include "base/supervised_run.h"

namespace lumvane::assistant::cli::process {

// Blocks the calling thread; tests record the waits instead.
using Sleep = std::function<void(std::chrono::milliseconds)>;
void really_sleep(std::chrono::milliseconds wait);

// Starts `order`. A start refused with ETXTBSY (the program file is still
// open for writing, as right after an update) is retried after 10 ms, then
// 20 ms, … up to 200 ms: at most 21 attempts. Any other error, or the last
// failure, is the operating system's text.
lumvane::base::Expected<lumvane::base::SupervisedChild, std::string> retrying(
    const lumvane::base::Supervision& order, const Sleep& sleep = really_sleep);

}  // namespace lumvane::assistant::cli::process
