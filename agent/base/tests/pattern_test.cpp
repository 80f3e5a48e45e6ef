#include "base/pattern.h"

#include <gtest/gtest.h>

#include <string>

using lumvane::base::Pattern;

TEST(Pattern, CapturesSearchesAndNeverThrows) {
    const Pattern wakeup(R"(in (\d+)s\))");
    EXPECT_EQ(wakeup.capture("next at 10:00 (in 90s)"), "90");
    EXPECT_FALSE(wakeup.capture("next at 10:00"));
    EXPECT_FALSE(wakeup.capture("(in 90s)", 2)) << "a group the pattern does not have";
    EXPECT_FALSE(Pattern("(unclosed").search("(unclosed")) << "a broken pattern matches nothing";

    // Unicode mode: a no-break space is white space and "ñ" a word letter.
    const Pattern push(R"(git\s+push\b)", Pattern::Mode::Unicode);
    EXPECT_TRUE(push.search("git\u00a0push"));
    EXPECT_FALSE(push.search("git pushñ"));

    // A long tool result is searched without exhausting the stack.
    const std::string huge = std::string(20'000'000, 'x').append(" (in 7s)");
    EXPECT_EQ(wakeup.capture(huge), "7");
}
