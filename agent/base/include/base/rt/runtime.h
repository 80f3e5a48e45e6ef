#pragma once
// The assistant's asynchronous runtime on standalone Asio: named worker
// threads running coroutines, a blocking pool that grows on demand, timers,
// abortable tasks and `block_on` for plain threads.

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/rt/job.h"

namespace lumvane::base::rt {

template <class T = void>
using Async = asio::awaitable<T>;

struct Options {
    // Thread names start with this (at most 12 bytes are kept).
    std::string name = "lumvane-rt";
    // Worker threads; 0 means one per core, at least 2.
    unsigned workers = 0;
    // The blocking pool never holds more threads than this.
    std::size_t max_blocking = 512;
    // An idle blocking thread ends after this long.
    std::chrono::milliseconds blocking_keep_alive{10000};
};

namespace detail {

class Core;

// The runtime of the calling thread, if it is one of a runtime's threads or
// entered one with `Enter`.
std::shared_ptr<Core> current_core();
void set_current_core(std::shared_ptr<Core> core);

class Core : public std::enable_shared_from_this<Core> {
  public:
    explicit Core(Options options);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Posts `fn` to `ex` while the runtime lives; after its shutdown the
    // function is dropped instead.
    template <class Ex, class F>
    void post(const Ex& ex, F&& fn) {
        std::optional<std::decay_t<F>> dropped;
        {
            std::shared_lock lock(life_);
            if (context_ && !closed_) {
                asio::post(ex, std::forward<F>(fn));
                return;
            }
            dropped.emplace(std::forward<F>(fn));
        }
    }
    // Calls `fn` with the context while the runtime lives; false after its
    // shutdown.
    template <class F>
    bool with_context(F&& fn) {
        std::shared_lock lock(life_);
        if (!context_ || closed_) return false;
        fn(*context_);
        return true;
    }
    void submit_blocking(Job job);
    void start(const std::shared_ptr<Core>& self);
    void shutdown();

  private:
    // Runs the context's handlers until it stops.
    void run_handlers();
    void blocking_thread(std::shared_ptr<Core> self);
    void destroy_context();

    Options options_;
    std::shared_mutex life_;
    std::unique_ptr<asio::io_context> context_;
    // Set by the shutdown: nothing more is posted or started.
    bool closed_ = false;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> workers_;
    std::mutex pool_mutex_;
    std::condition_variable pool_cv_;
    std::deque<Job> jobs_;
    std::size_t pool_threads_ = 0;
    std::size_t pool_idle_ = 0;
    // Jobs running on the blocking pool now.
    std::size_t pool_running_ = 0;
    bool stopping_ = false;
    // The shutdown has stopped the workers; the context goes with the last
    // running job.
    bool shut_down_ = false;
};

struct TaskState {
    explicit TaskState(asio::strand<asio::io_context::executor_type> s) : strand(std::move(s)) {}
    asio::strand<asio::io_context::executor_type> strand;
    asio::cancellation_signal signal;
    std::shared_ptr<Core> core;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void finish();
};

}  // namespace detail

// A spawned task. Dropping the handle leaves the task running.
class Task {
  public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState> s) : s_(std::move(s)) {}
    // Ends the task at its next suspension point. Thread-safe, idempotent.
    void abort() const;
    bool finished() const;
    // Blocks a plain thread until the task ends (never call on a runtime thread).
    void wait() const;

  private:
    std::shared_ptr<detail::TaskState> s_;
};

// A cheap, copyable reference to a runtime.
class Handle {
  public:
    explicit Handle(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
    // The runtime of the calling thread, if any.
    static std::optional<Handle> current();

    // Starts `task` on the runtime (on a strand of its own). After the
    // runtime's shutdown nothing starts and the task counts as finished.
    template <class T>
    Task spawn(Async<T> task) const {
        std::shared_ptr<detail::TaskState> state;
        bool started = core_->with_context([&](asio::io_context& context) {
            state = std::make_shared<detail::TaskState>(asio::make_strand(context));
            state->core = core_;
            // Finishes the task also when the runtime drops it unfinished.
            std::shared_ptr<void> end(nullptr, [state](void*) { state->finish(); });
            asio::co_spawn(state->strand, std::move(task),
                           asio::bind_cancellation_slot(state->signal.slot(),
                                                        [end](std::exception_ptr, auto&&...) {}));
        });
        if (!started) return Task();
        return Task(state);
    }

    // Runs `fn` on the blocking pool and resumes the awaiting task with its
    // result (or its exception).
    //
    // Not a coroutine itself: g++ 12 destroys twice a temporary with a
    // destructor that is an argument inside a co_await expression, so the
    // operation is built outside of one. Callers keep to the same rule.
    template <class F>
    auto spawn_blocking(F fn) const -> Async<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto core = core_;
        if constexpr (std::is_void_v<R>) {
            return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
                [core, fn = std::move(fn)](auto handler) mutable {
                    auto ex = asio::get_associated_executor(handler);
                    core->submit_blocking(
                        Job([core, ex, fn = std::move(fn), h = std::move(handler)]() mutable {
                            std::exception_ptr e;
                            try {
                                fn();
                            } catch (...) {
                                e = std::current_exception();
                            }
                            core->post(ex, [h = std::move(h), e]() mutable { h(e); });
                        }));
                },
                asio::use_awaitable);
        } else {
            return asio::async_initiate<const asio::use_awaitable_t<>&,
                                        void(std::exception_ptr, R)>(
                [core, fn = std::move(fn)](auto handler) mutable {
                    auto ex = asio::get_associated_executor(handler);
                    core->submit_blocking(
                        Job([core, ex, fn = std::move(fn), h = std::move(handler)]() mutable {
                            std::exception_ptr e;
                            std::optional<R> r;
                            try {
                                r.emplace(fn());
                            } catch (...) {
                                e = std::current_exception();
                            }
                            core->post(ex, [h = std::move(h), e, r = std::move(r)]() mutable {
                                h(e, r ? std::move(*r) : R{});
                            });
                        }));
                },
                asio::use_awaitable);
        }
    }

    // Runs `fn` on the blocking pool; nothing waits for it.
    void run_blocking(Job fn) const { core_->submit_blocking(std::move(fn)); }

    const std::shared_ptr<detail::Core>& core() const { return core_; }

  private:
    std::shared_ptr<detail::Core> core_;
};

class Runtime {
  public:
    explicit Runtime(Options options = {});
    // Stops the workers, ends idle blocking threads and drops every task
    // still pending. Blocking jobs already running finish on their own: while
    // one does, the pending tasks are dropped when the last of them ends.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Handle handle() const { return Handle(core_); }

  private:
    std::shared_ptr<detail::Core> core_;
};

// Makes `handle` the calling thread's runtime while it lives.
class Enter {
  public:
    explicit Enter(const Handle& handle);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

  private:
    std::shared_ptr<detail::Core> previous_;
};

// Sleeps on the calling task's executor.
template <class Rep, class Period>
Async<void> sleep(std::chrono::duration<Rep, Period> d) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs `task` on the runtime and blocks the calling plain thread until it
// ends; its exception is rethrown here. Never call on a runtime thread.
template <class T>
T block_on(const Handle& handle, Async<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    handle.core()->with_context([&](asio::io_context& context) {
        asio::co_spawn(context, std::move(task), [promise](std::exception_ptr e, auto&&... value) {
            if (e)
                promise->set_exception(e);
            else
                promise->set_value(std::forward<decltype(value)>(value)...);
        });
    });
    // A runtime that shuts down first breaks the promise: get() throws.
    promise.reset();
    return result.get();
}

}  // namespace lumvane::base::rt
