#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "Lumvane/Agent/AgentError.h"
#include "Lumvane/Agent/Json.h"

namespace lumvane::app {

using RawReply = CallResult<Json>;

// One caller waiting for its answer; resumed exactly once, by whoever settles it.
class PendingReply {
  public:
    bool settled() const { return reply_.has_value(); }

    void settle(RawReply reply) {
        reply_.emplace(std::move(reply));
        if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
    }

    // co_await support: a reply settled before the caller waits is taken at once.
    class Awaiter {
      public:
        explicit Awaiter(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
        Awaiter(Awaiter&&) = default;
        ~Awaiter() {
            if (pending_) pending_->waiter_ = {};  // a destroyed caller is never resumed
        }

        bool await_ready() const noexcept { return pending_->settled(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { pending_->waiter_ = waiter; }
        RawReply await_resume() { return std::move(*pending_->reply_); }

      private:
        std::shared_ptr<PendingReply> pending_;
    };

  private:
    std::optional<RawReply> reply_;
    std::coroutine_handle<> waiter_;
};

}  // namespace lumvane::app
