#include "base/head_tail.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumvane::base;

namespace {

// "l00\n" to "l99\n": 400 bytes.
std::string hundred_lines() {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "l" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    return text;
}

}  // namespace

// Whatever the text and however it arrives, what is kept is the text's start,
// up to a whole character, and whole lines from its end, and the count says
// exactly how many bytes stood between.
TEST(HeadAndTail, KeepsTheStartAndTheLastWholeLinesAndCountsTheRest) {
    struct Row {
        const char* what;
        std::string text;
        HeadAndTail::Bounds bounds;
        std::string kept;
        size_t left_out;
    };
    const std::string lines = hundred_lines();
    const std::string long_line(1000, 'x');
    const Row rows[] = {
        {"fits", "a\nb\n", {4, 4}, "a\nb\n", 0},
        {"fits exactly", "abcd\nefgh", {5, 4}, "abcd\nefgh", 0},
        {"a line cut by the head keeps its start, one cut by the tail goes whole",
         lines,
         {10, 10},
         "l00\nl01\nl0l98\nl99\n",
         382},
        {"bounds at line ends keep those lines", lines, {8, 8}, "l00\nl01\nl98\nl99\n", 384},
        {"one long line", long_line, {10, 10}, std::string(10, 'x'), 990},
        {"a long line, then a short one",
         long_line + "\nfin",
         {10, 10},
         std::string(10, 'x') + "fin",
         991},
        {"a short line, then a long one", "inicio\n" + long_line, {10, 10}, "inicio\nxxx", 997},
        // The head never ends inside a character of two, three or four bytes.
        {"cut after the first byte of four", "a\U0001F600b" + long_line, {2, 10}, "a", 1005},
        {"cut after the third byte of four", "a\U0001F600b" + long_line, {4, 10}, "a", 1005},
        {"cut after all four bytes", "a\U0001F600b" + long_line, {5, 10}, "a\U0001F600", 1001},
        {"cut inside a character of three", "\u20ac\u20ac" + long_line, {5, 10}, "\u20ac", 1003},
        {"cut inside a character of two", "\u00f1\u00f1" + long_line, {3, 10}, "\u00f1", 1002},
    };
    for (const auto& row : rows) {
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{100000}}) {
            SCOPED_TRACE(std::string(row.what) + ", in chunks of " + std::to_string(chunk));
            HeadAndTail kept(row.bounds);
            for (size_t at = 0; at < row.text.size(); at += chunk) {
                kept.append(std::string_view(row.text).substr(at, chunk));
            }
            const auto k = std::move(kept).take();
            EXPECT_EQ(k.text, row.kept);
            EXPECT_EQ(k.left_out, row.left_out);
            EXPECT_EQ(k.text.size() + k.left_out, row.text.size());
            if (k.left_out > 0) {
                // The left-out bytes stood where the head's lines end.
                EXPECT_EQ(row.text.substr(0, k.cut), k.text.substr(0, k.cut));
                EXPECT_TRUE(row.text.ends_with(k.text.substr(k.cut)));
            }
        }
    }
}
