#pragma once
// Reads one pipe to its end on a thread of its own. The owner can wait for the
// end with a deadline and abandon the pipe: a grandchild that keeps the write
// end open must not hold a request forever.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/done_flag.h"
#include "base/unique_fd.h"

namespace lumvane::base {

class PipeReader {
  public:
    using ChunkFn = std::function<void(const char*, size_t)>;

    explicit PipeReader(UniqueFd fd, ChunkFn on_chunk = {}, size_t chunk_size = 4096);
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader();

    // True once the pipe reached its end (or failed), waiting at most `d`.
    bool wait_for(std::chrono::milliseconds d) { return done_.wait_for(d); }
    bool done() const { return done_.is_raised(); }
    // Stops reading soon; what was read so far stays.
    void abandon() { abandon_.store(true); }
    // Waits for the thread (after the end or an abandon) and takes the bytes.
    std::string take();

  private:
    void run(size_t chunk_size);

    UniqueFd fd_;
    ChunkFn on_chunk_;
    std::string data_;
    DoneFlag done_;
    std::atomic<bool> abandon_{false};
    std::thread thread_;
};

}  // namespace lumvane::base
