#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
