#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

using namespace lumvane::base;

TEST(Text, LossyUtf8ReplacesInvalidSequences) {
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(lossy_utf8("año «x»"), "año «x»");
    EXPECT_TRUE(is_valid_utf8("año"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
}

TEST(Text, TrimHandlesUnicodeSpaces) {
    EXPECT_EQ(trim("  \t hola \r\n"), "hola");
    EXPECT_EQ(trim("\xC2\xA0x\xE2\x80\x83"), "x");  // no-break space, em space
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, LowerCaseIsFullUnicode) {
    EXPECT_EQ(to_lower("CONFLICT Ñandú"), "conflict ñandú");
}

TEST(Text, SplitLinesDropsCarriageReturnBeforeNewline) {
    auto lines = split_lines("a\r\nb\n\nc");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "c");
    EXPECT_EQ(split_lines("a\n").size(), 1u);
}

TEST(Text, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(format("«{}» y «{}»", {"a", "b"}), "«a» y «b»");
}

TEST(Json, CompactSortedAndInvalidUtf8Replaced) {
    json v = {{"b", 1}, {"a", "x\xff"}, {"c", "á"}};
    EXPECT_EQ(dump_compact(v), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1,\"c\":\"á\"}");
}
