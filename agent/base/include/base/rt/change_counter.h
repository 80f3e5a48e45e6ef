#pragma once
// A change counter: a watch value that only counts changes. Any number of
// readers wait until it moved since they last looked; every change wakes all
// of them. It closes with its owner.

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/rt/event_count.h"

namespace lumvane::base::rt {

class ChangeCounter {
    struct State {
        std::mutex mutex;
        std::uint64_t value = 0;
        bool closed = false;
        detail::EventCount changed;
    };

  public:
    class Reader {
      public:
        // True once the value moved since this reader last looked (marking
        // it seen); false once the counter is closed.
        Async<bool> changed() {
            for (;;) {
                std::uint64_t ticket;
                {
                    std::lock_guard lock(s_->mutex);
                    if (s_->closed) co_return false;
                    if (s_->value != seen_) {
                        seen_ = s_->value;
                        co_return true;
                    }
                    ticket = s_->changed.prepare();
                }
                co_await s_->changed.wait(ticket);
            }
        }

        // Counts the current value as seen.
        void mark_seen() {
            std::lock_guard lock(s_->mutex);
            seen_ = s_->value;
        }

      private:
        friend class ChangeCounter;
        Reader(std::shared_ptr<State> s, std::uint64_t seen) : s_(std::move(s)), seen_(seen) {}
        std::shared_ptr<State> s_;
        std::uint64_t seen_;
    };

    ChangeCounter() : s_(std::make_shared<State>()) {}
    ~ChangeCounter() {
        {
            std::lock_guard lock(s_->mutex);
            s_->closed = true;
        }
        s_->changed.notify_all();
    }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    // Adds 1 and wakes every waiting reader.
    void bump() {
        {
            std::lock_guard lock(s_->mutex);
            ++s_->value;
        }
        s_->changed.notify_all();
    }
    std::uint64_t value() const {
        std::lock_guard lock(s_->mutex);
        return s_->value;
    }
    // A reader that has seen the current value.
    Reader subscribe() const {
        std::lock_guard lock(s_->mutex);
        return Reader(s_, s_->value);
    }

  private:
    std::shared_ptr<State> s_;
};

}  // namespace lumvane::base::rt
