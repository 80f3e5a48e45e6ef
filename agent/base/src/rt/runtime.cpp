#include "base/rt/runtime.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>

namespace lumvane::base::rt {

namespace detail {

namespace {
thread_local std::shared_ptr<Core> this_thread_core;

// Names the calling runtime thread and blocks SIGPIPE on it: a write to a
// pipe whose reader is gone then fails with EPIPE instead of ending the
// process (children start with an empty signal mask).
void prepare_thread(const std::string& name) {
    // Linux keeps at most 15 bytes of a thread name.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
}  // namespace

std::shared_ptr<Core> current_core() {
    return this_thread_core;
}

void set_current_core(std::shared_ptr<Core> core) {
    this_thread_core = std::move(core);
}

Core::Core(Options options)
    : options_(std::move(options)), context_(std::make_unique<asio::io_context>()) {
    if (options_.name.size() > 12) options_.name.resize(12);
    if (options_.workers == 0) options_.workers = std::max(2u, std::thread::hardware_concurrency());
    if (options_.max_blocking == 0) options_.max_blocking = 1;
    guard_.emplace(context_->get_executor());
}

Core::~Core() = default;

void Core::start(const std::shared_ptr<Core>& self) {
    try {
        for (unsigned i = 0; i < options_.workers; ++i) {
            workers_.emplace_back([this, self, i] {
                prepare_thread(options_.name + "-" + std::to_string(i));
                this_thread_core = self;
                run_handlers();
                this_thread_core.reset();
            });
        }
    } catch (...) {
        // The workers already started end before the failure is told.
        shutdown();
        throw;
    }
}

void Core::run_handlers() {
    for (;;) {
        try {
            context_->run();
            return;
        } catch (const std::exception& e) {
            // A handler that ran out of memory (or failed otherwise) ends
            // alone; the worker goes on with the next one.
            std::fprintf(stderr, "lumvane-agent: un trabajo del asistente falló: %s\n", e.what());
        }
    }
}

void Core::submit_blocking(Job job) {
    std::unique_lock lock(pool_mutex_);
    if (stopping_) {
        lock.unlock();
        return;  // the job is dropped with its captures
    }
    jobs_.push_back(std::move(job));
    if (pool_idle_ >= jobs_.size()) {
        pool_cv_.notify_one();
        return;
    }
    if (pool_threads_ < options_.max_blocking) {
        try {
            std::thread([this, self = shared_from_this()]() mutable {
                blocking_thread(std::move(self));
            }).detach();
            ++pool_threads_;
        } catch (const std::exception&) {
            // No thread (or no memory for one) now: the job waits for one of
            // the running threads.
        }
        return;
    }
    pool_cv_.notify_one();
}

void Core::blocking_thread(std::shared_ptr<Core> self) {
    prepare_thread(options_.name + "-b");
    this_thread_core = self;
    std::unique_lock lock(pool_mutex_);
    for (;;) {
        if (jobs_.empty()) {
            ++pool_idle_;
            bool woken = pool_cv_.wait_for(lock, options_.blocking_keep_alive,
                                           [this] { return !jobs_.empty() || stopping_; });
            --pool_idle_;
            if (!woken || jobs_.empty()) break;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++pool_running_;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumvane-agent: un trabajo del asistente falló: %s\n", e.what());
        }
        job = Job();
        lock.lock();
        if (--pool_running_ == 0 && shut_down_) {
            lock.unlock();
            destroy_context();
            lock.lock();
        }
    }
    --pool_threads_;
    lock.unlock();
    this_thread_core.reset();
    // `self` may be the last reference: it goes after the lock is released.
}

void Core::shutdown() {
    {
        std::lock_guard lock(pool_mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    pool_cv_.notify_all();
    guard_.reset();
    {
        std::shared_lock lock(life_);
        context_->stop();
    }
    for (auto& t : workers_) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    workers_.clear();
    {
        std::unique_lock lock(life_);
        closed_ = true;
    }
    // A blocking job still running completes into the context: the handler
    // it then drops holds a strand of it, and a strand must never outlive
    // its context. The last such job destroys the context instead.
    bool idle;
    {
        std::lock_guard lock(pool_mutex_);
        shut_down_ = true;
        idle = pool_running_ == 0;
    }
    if (idle) destroy_context();
}

void Core::destroy_context() {
    std::unique_ptr<asio::io_context> context;
    {
        std::unique_lock lock(life_);
        context = std::move(context_);
    }
    // Pending handlers are destroyed here, outside the lock: their
    // destructors may post, which now drops.
    context.reset();
}

void TaskState::finish() {
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
}

}  // namespace detail

void Task::abort() const {
    if (!s_) return;
    auto state = s_;
    state->core->post(state->strand,
                      [state] { state->signal.emit(asio::cancellation_type::terminal); });
}

bool Task::finished() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->done;
}

void Task::wait() const {
    if (!s_) return;
    std::unique_lock lock(s_->mutex);
    s_->cv.wait(lock, [this] { return s_->done; });
}

std::optional<Handle> Handle::current() {
    auto core = detail::current_core();
    if (!core) return std::nullopt;
    return Handle(std::move(core));
}

Runtime::Runtime(Options options) : core_(std::make_shared<detail::Core>(std::move(options))) {
    core_->start(core_);
}

Runtime::~Runtime() {
    core_->shutdown();
}

Enter::Enter(const Handle& handle) : previous_(detail::current_core()) {
    detail::set_current_core(handle.core());
}

Enter::~Enter() {
    detail::set_current_core(previous_);
}

}  // namespace lumvane::base::rt
