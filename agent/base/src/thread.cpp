/*
 * Runs a function on a POSIX thread with a chosen stack size. The function travels on the heap to
 * the new thread, which frees it; the Thread object holds the handle, and moving it passes on the
 * duty to join.
 */
#include "base/thread.h"

#include <errno.h>
#include <string.h>

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace lumvane::base {

namespace {

void* run_body(void* arg) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
    try {
        (*fn)();
    } catch (const std::exception& e) {
        // Escaping the thread, it would end the whole process: the thread
        // ends alone and says why.
        std::fprintf(stderr, "lumvane-agent: un hilo terminó por un error: %s\n", e.what());
    }
    return nullptr;
}

}  // namespace

Expected<Thread, std::string> Thread::start(std::function<void()> fn, size_t stack_bytes) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return unexpected(std::string(strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    std::unique_ptr<std::function<void()>> body;
    try {
        body = std::make_unique<std::function<void()>>(std::move(fn));
    } catch (const std::bad_alloc&) {
        rc = ENOMEM;
    }
    Thread t;
    // body keeps ownership until the thread exists, so a failed start frees the function here.
    if (rc == 0) rc = pthread_create(&t.handle_, &attr, run_body, body.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return unexpected(std::string(strerror(rc)));
    // From here run_body() owns the function and may already have freed it; release() only drops
    // the pointer.
    body.release();
    t.joinable_ = true;
    return t;
}

Thread::Thread(Thread&& o) noexcept
    : handle_(o.handle_), joinable_(std::exchange(o.joinable_, false)) {}

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        // Waits for the thread held so far, whose handle would otherwise be lost.
        join();
        handle_ = o.handle_;
        joinable_ = std::exchange(o.joinable_, false);
    }
    return *this;
}

Thread::~Thread() {
    join();
}

void Thread::join() {
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

}  // namespace lumvane::base
