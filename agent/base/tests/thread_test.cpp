/*
 * Checks that a started thread runs its body once before join returns, and that a failed start
 * gives an error value instead.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace lumvane::base {
namespace {

TEST(Thread, RunsItsBodyAndJoins) {
    std::atomic<int> runs{0};
    auto t = Thread::start([&] { runs.fetch_add(1); });
    ASSERT_TRUE(t) << t.error();
    t->join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(t->joinable());
}

TEST(Thread, AStackThatCannotBeHadIsAnErrorValue) {
    bool ran = false;
    // Asks for 2^62 bytes of stack, beyond what 64-bit systems give a process.
    auto t = Thread::start([&] { ran = true; }, size_t(1) << 62);
    ASSERT_FALSE(t);
    EXPECT_FALSE(t.error().empty());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace lumvane::base
