#pragma once
// Work over many files split across a few threads: one system call per file
// (a stat, a link) costs microseconds in the kernel, and tens of thousands of
// them run several times faster side by side.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace lumvane::base {

// Calls `work(begin, end)` on contiguous parts that cover [0, count): at most
// one part per core, and no more than four, each at least `min_part` long.
// The first part runs on the calling thread, and so does any part whose
// thread cannot start. Returns when every part is done; an exception from any
// part is thrown then.
void in_parts(size_t count, const std::function<void(size_t begin, size_t end)>& work,
              size_t min_part = 4096);

// As `in_parts`, for work that can fail: `part(begin, end)` stops at its
// first failure and answers its index and error, or nothing. The answer is
// the failure of the lowest index, the one a loop in order stops at.
template <class E, class Part>
std::optional<E> first_failure_in_parts(size_t count, Part&& part, size_t min_part = 4096) {
    std::mutex lock;
    std::optional<std::pair<size_t, E>> first;
    in_parts(
        count,
        [&](size_t begin, size_t end) {
            std::optional<std::pair<size_t, E>> failed = part(begin, end);
            if (!failed) return;
            std::lock_guard<std::mutex> held(lock);
            if (!first || failed->first < first->first) first = std::move(failed);
        },
        min_part);
    if (!first) return std::nullopt;
    return std::move(first->second);
}

}  // namespace lumvane::base
