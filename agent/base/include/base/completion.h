#pragma once
// A flag that one thread raises once when its work is over and others wait
// for, each with a deadline of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumvane::base {

class Completion {
  public:
    void mark() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_.store(true);
        }
        cv_.notify_all();
    }
    bool done() const { return done_.load(); }
    // True once marked, waiting at most `d`.
    bool wait_for(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, d, [this] { return done_.load(); });
    }

  private:
    std::atomic<bool> done_{false};
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace lumvane::base
