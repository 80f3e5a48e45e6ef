/*
 * Lets coroutines sleep until a shared epoch moves, without holding the caller's mutex while they
 * sleep. A waiter takes the epoch as its ticket, and `wait` parks its completion handler in a map
 * only if the epoch still equals that ticket. `notify_all` advances the epoch and empties the map.
 * A wakeup says only that the epoch moved, so callers loop and check their condition again, as
 * `Receiver::recv` does.
 */
#pragma once
// Parking for tasks that wait for a condition guarded by someone else's
// mutex: take a ticket while the condition is false, release the mutex, then
// wait with the ticket. A notification after the ticket was taken is never
// missed. Aborting the waiting task ends the wait at once.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/rt/runtime.h"

namespace lumvane::base::rt::detail {

class EventCount {
  public:
    EventCount() : inner_(std::make_shared<Inner>()) {}

    // Call this under the mutex that guards the condition, so a change made under that mutex and
    // then notified must make the ticket stale. With ticket 5, a notification before `wait` raises
    // the epoch to 6, and `wait` completes without parking.
    std::uint64_t prepare() const {
        std::lock_guard lock(inner_->mutex);
        return inner_->epoch;
    }

    // Wakes every waiter.
    void notify_all() const {
        std::map<std::uint64_t, std::unique_ptr<Waiter>> woken;
        {
            std::lock_guard lock(inner_->mutex);
            ++inner_->epoch;
            woken.swap(inner_->waiters);
        }
        // Fired after the lock is released, from a private map, so completions never run under the
        // mutex.
        for (auto& [id, waiter] : woken) waiter->fire({});
    }

    // Returns once a notification came after `ticket` was taken. (Not a
    // coroutine: see `Handle::spawn_blocking`.)
    Async<void> wait(std::uint64_t ticket) const {
        std::weak_ptr<Inner> weak = inner_;
        auto core = current_core();
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
            [weak, core, ticket](auto handler) {
                auto inner = weak.lock();
                auto ex = asio::get_associated_executor(handler);
                auto slot = asio::get_associated_cancellation_slot(handler);
                // Resumption is always posted to the task's executor, never run inside the
                // notifier or the initiation. With a core, a post after shutdown drops the
                // handler.
                auto complete = [core, ex](auto h, std::error_code ec) {
                    auto run = [h = std::move(h), ec]() mutable { h(ec); };
                    if (core)
                        core->post(ex, std::move(run));
                    else
                        asio::post(ex, std::move(run));
                };
                std::unique_lock lock(inner->mutex);
                // Comparing and parking under one lock leaves no gap for a notification to slip
                // through.
                if (inner->epoch != ticket) {
                    lock.unlock();
                    complete(std::move(handler), {});
                    return;
                }
                std::uint64_t id = inner->next_id++;
                inner->waiters.emplace(
                    id, make_waiter([complete, h = std::move(handler)](std::error_code ec) mutable {
                        complete(std::move(h), ec);
                    }));
                lock.unlock();
                if (slot.is_connected()) {
                    // A notification may race with the abort: whichever takes the entry out of the
                    // map fires it, so the handler completes once. Ids are not reused, so a late
                    // abort cannot hit another waiter.
                    slot.assign([weak, id, complete](asio::cancellation_type) mutable {
                        auto inner = weak.lock();
                        if (!inner) return;
                        std::unique_ptr<Waiter> waiter;
                        {
                            std::lock_guard lock(inner->mutex);
                            auto it = inner->waiters.find(id);
                            if (it == inner->waiters.end()) return;
                            waiter = std::move(it->second);
                            inner->waiters.erase(it);
                        }
                        waiter->fire(asio::error::operation_aborted);
                    });
                }
            },
            asio::use_awaitable);
    }

  private:
    struct Waiter {
        virtual ~Waiter() = default;
        // Call at most once: the stored handler is moved out.
        virtual void fire(std::error_code ec) = 0;
    };
    template <class F>
    static std::unique_ptr<Waiter> make_waiter(F f) {
        struct Impl : Waiter {
            explicit Impl(F f) : f(std::move(f)) {}
            void fire(std::error_code ec) override { f(ec); }
            F f;
        };
        return std::make_unique<Impl>(std::move(f));
    }
    struct Inner {
        std::mutex mutex;
        std::uint64_t epoch = 0;
        std::uint64_t next_id = 0;
        std::map<std::uint64_t, std::unique_ptr<Waiter>> waiters;
    };
    std::shared_ptr<Inner> inner_;
};

}  // namespace lumvane::base::rt::detail
