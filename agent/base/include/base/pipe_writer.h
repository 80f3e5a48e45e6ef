#pragma once
// Writes bytes to a child's input pipe on a thread of its own, then closes the
// pipe. A child that stops reading must not hold a request: the owner can wait
// with a deadline and abandon the write. A closed pipe ends the write quietly.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/done_flag.h"
#include "base/unique_fd.h"

namespace lumvane::base {

class PipeWriter {
  public:
    PipeWriter(UniqueFd fd, std::string data);
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;
    ~PipeWriter();

    // True once everything was written (or the write failed), waiting at most `d`.
    bool wait_for(std::chrono::milliseconds d) { return done_.wait_for(d); }
    // Stops writing soon and closes the pipe.
    void abandon() { abandon_.store(true); }
    // Waits for the thread (after the end or an abandon).
    void join();

  private:
    void run();

    UniqueFd fd_;
    std::string data_;
    DoneFlag done_;
    std::atomic<bool> abandon_{false};
    std::thread thread_;
};

}  // namespace lumvane::base
