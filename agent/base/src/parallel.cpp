#include "base/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace lumvane::base {

namespace {
constexpr size_t kMaxParts = 4;
}

void in_parts(size_t count, const std::function<void(size_t, size_t)>& work, size_t min_part) {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    const size_t parts =
        std::max<size_t>(1, std::min({kMaxParts, cores, count / std::max<size_t>(1, min_part)}));
    if (parts == 1) {
        if (count > 0) work(0, count);
        return;
    }
    std::vector<Thread> threads;
    for (size_t i = 1; i < parts; ++i) {
        const size_t begin = count * i / parts;
        const size_t end = count * (i + 1) / parts;
        auto started = Thread::start([&work, begin, end] { work(begin, end); });
        if (started) {
            threads.push_back(std::move(*started));
        } else {
            work(begin, end);
        }
    }
    work(0, count / parts);
    for (auto& t : threads) t.join();
}

}  // namespace lumvane::base
