#pragma once
// A joinable thread with a fixed, modest stack: starting one is cheap (the
// default 8 MiB stacks are mapped and unmapped for every thread), and a
// refusal to start (no memory included) is an error value, not an exception.
// An exception that escapes the thread's function ends the thread alone,
// with one line on standard error.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/expected.h"

namespace lumvane::base {

class Thread {
  public:
    static constexpr size_t kDefaultStack = 1024 * 1024;

    // Runs `fn` on a new thread; the error is the system's description.
    static Expected<Thread, std::string> start(std::function<void()> fn,
                                               size_t stack_bytes = kDefaultStack);

    Thread() = default;
    Thread(Thread&& o) noexcept;
    Thread& operator=(Thread&& o) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread still joinable is joined.
    ~Thread();

    bool joinable() const { return joinable_; }
    void join();

  private:
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace lumvane::base
