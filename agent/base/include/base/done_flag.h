#pragma once
// A flag one thread raises once when its work has ended; others can wait for
// it with a deadline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumvane::base {

class DoneFlag {
  public:
    void raise() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_.store(true);
        }
        cv_.notify_all();
    }
    bool is_raised() const { return done_.load(); }
    // True once raised, waiting at most `d`.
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
