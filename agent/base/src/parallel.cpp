/*
 * Splits the range from 0 to `count` into contiguous parts and runs `work` on each, the first on
 * the calling thread and the others on threads of their own. The joins come before the return,
 * because the threads use `work`, the mutex and the failure slot by reference.
 */
#include "base/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace lumvane::base {

namespace {
constexpr size_t kMaxParts = 4;
}

void in_parts(size_t count, const std::function<void(size_t, size_t)>& work, size_t min_part) {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    // With `count` 10, `min_part` 3 and eight cores there are 10 / 3 = 3 parts: 0 to 3, 3 to 6 and
    // 6 to 10.
    const size_t parts =
        std::max<size_t>(1, std::min({kMaxParts, cores, count / std::max<size_t>(1, min_part)}));
    if (parts == 1) {
        if (count > 0) work(0, count);
        return;
    }
    // A part that throws (out of memory) fails the whole call, once every
    // part is done: never a result with a part missing.
    std::mutex lock;
    std::exception_ptr failure;
    auto guarded = [&](size_t begin, size_t end) {
        try {
            work(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> held(lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<Thread> threads;
    threads.reserve(parts - 1);
    for (size_t i = 1; i < parts; ++i) {
        const size_t begin = count * i / parts;
        const size_t end = count * (i + 1) / parts;
        auto started = Thread::start([&guarded, begin, end] { guarded(begin, end); });
        if (started) {
            threads.push_back(std::move(*started));
        } else {
            // Without a thread the part runs here, so the range is still covered.
            guarded(begin, end);
        }
    }
    guarded(0, count / parts);
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lumvane::base
