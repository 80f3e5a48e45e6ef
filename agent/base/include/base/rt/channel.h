#pragma once
// An unbounded channel between tasks and threads: sending never waits; the
// channel closes when its last sender is dropped, after which the receiver
// gets the items still queued and then nothing.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/rt/event_count.h"

namespace lumvane::base::rt {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_gone = false;
    EventCount changed;
};
}  // namespace detail

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Sender(const Sender& o) : s_(o.s_) {
        if (s_) {
            std::lock_guard lock(s_->mutex);
            ++s_->senders;
        }
    }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the item is dropped).
    bool send(T item) const {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (s_->receiver_gone) return false;
            s_->queue.push_back(std::move(item));
        }
        s_->changed.notify_all();
        return true;
    }
    explicit operator bool() const { return s_ != nullptr; }
    // Drops this sender now.
    void reset() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lock(s_->mutex);
            last = --s_->senders == 0;
        }
        if (last) s_->changed.notify_all();
        s_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    ~Receiver() { close(); }

    // The next item; nothing once every sender is gone and the queue is empty.
    Async<std::optional<T>> recv() {
        for (;;) {
            std::uint64_t ticket;
            {
                std::lock_guard lock(s_->mutex);
                if (!s_->queue.empty()) {
                    T item = std::move(s_->queue.front());
                    s_->queue.pop_front();
                    co_return std::optional<T>(std::move(item));
                }
                if (s_->senders == 0) co_return std::nullopt;
                ticket = s_->changed.prepare();
            }
            co_await s_->changed.wait(ticket);
        }
    }
    // An item already queued, without waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(s_->mutex);
        if (s_->queue.empty()) return std::nullopt;
        T item = std::move(s_->queue.front());
        s_->queue.pop_front();
        return item;
    }

  private:
    void close() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver_gone = true;
            dropped.swap(s_->queue);
        }
        s_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace lumvane::base::rt
