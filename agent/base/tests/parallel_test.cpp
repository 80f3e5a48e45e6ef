#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace lumvane::base {
namespace {

// Every index is visited exactly once, whether the work is split or not.
TEST(InParts, CoverEveryIndexOnce) {
    for (size_t count : {size_t(0), size_t(1), size_t(99), size_t(100), size_t(4001)}) {
        std::vector<std::atomic<int>> visits(count);
        in_parts(
            count,
            [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
            },
            10);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i].load(), 1) << count << " at " << i;
    }
}

// A part that throws (out of memory, say) fails the call, on the calling
// thread or another one, once every other part has done its work: the caller
// never goes on with a part missing.
TEST(InParts, APartThatThrowsFailsTheCallOnceEveryPartIsDone) {
    const size_t count = 4000;
    // The part on the calling thread, then the last one (on a thread of its
    // own where there is more than one part).
    for (bool last : {false, true}) {
        SCOPED_TRACE(last);
        std::vector<std::atomic<int>> visits(count);
        std::atomic<size_t> failed_begin{0}, failed_end{0};
        EXPECT_THROW(in_parts(
                         count,
                         [&](size_t begin, size_t end) {
                             if (last ? end == count : begin == 0) {
                                 failed_begin = begin;
                                 failed_end = end;
                                 throw std::bad_alloc();
                             }
                             for (size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
                         },
                         10),
                     std::bad_alloc);
        for (size_t i = 0; i < count; ++i) {
            const bool failed = i >= failed_begin.load() && i < failed_end.load();
            ASSERT_EQ(visits[i].load(), failed ? 0 : 1) << i;
        }
    }
}

// The failure a loop in order meets first is the answer, whichever part
// reaches its own failure first.
TEST(InParts, TheFirstFailureInOrderIsTheAnswer) {
    const size_t count = 4000;
    for (std::vector<size_t> failing : {std::vector<size_t>{}, {3999}, {2500, 10}, {7, 3000}}) {
        auto first = first_failure_in_parts<std::string>(
            count,
            [&](size_t begin, size_t end) -> std::optional<std::pair<size_t, std::string>> {
                for (size_t i = begin; i < end; ++i) {
                    for (size_t f : failing) {
                        if (f == i) return std::make_pair(i, std::to_string(i));
                    }
                }
                return std::nullopt;
            },
            10);
        if (failing.empty()) {
            EXPECT_FALSE(first);
        } else {
            size_t lowest = *std::min_element(failing.begin(), failing.end());
            EXPECT_EQ(first, std::to_string(lowest));
        }
    }
}

}  // namespace
}  // namespace lumvane::base
