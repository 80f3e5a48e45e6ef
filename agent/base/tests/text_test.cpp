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

TEST(Text, LongAsciiRunsAroundAFaultAnywhere) {
    // ASCII is read eight bytes at a time: a fault at every offset of and
    // after a word, and a sequence cut at the very end, are still seen.
    const std::string ascii(40, 'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        SCOPED_TRACE(at);
        std::string s = ascii;
        s.insert(at, "\xff");
        EXPECT_FALSE(is_valid_utf8(s));
        EXPECT_EQ(lossy_utf8(s), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at));
        std::string good = ascii;
        good.insert(at, "\xc3\xb1");
        EXPECT_TRUE(is_valid_utf8(good));
        EXPECT_EQ(lossy_utf8(good), good);
    }
    EXPECT_FALSE(is_valid_utf8(ascii + "\xe2\x82"));
}

TEST(Text, TrimHandlesUnicodeSpaces) {
    EXPECT_EQ(trim("  \t hola \r\n"), "hola");
    EXPECT_EQ(trim("\xC2\xA0x\xE2\x80\x83"), "x");  // no-break space, em space
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, SplitAtNewlinesKeepsEveryPiece) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_at_newlines(""), V{""});
    EXPECT_EQ(split_at_newlines("a\r\n\nb\n"), (V{"a\r", "", "b", ""}));
}

TEST(Text, TrimIfCutsOnlyChosenScalarsAndStopsAtInvalidBytes) {
    auto breaks = [](char32_t c) { return c == U'\n' || c == 0x2028; };
    EXPECT_EQ(trim_if("\n\xE2\x80\xA8 a \n\n", breaks), " a ");
    EXPECT_EQ(trim_if("\n\n", breaks), "");
    EXPECT_EQ(trim_if("\n\xFF\n", breaks), "\xFF");
    EXPECT_EQ(trim_if("\r\n\xC2\x85 x\t\xE2\x80\xA9\v", is_line_break), " x\t");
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

// Outside text keeps its words, tab and line feed; no control, format or
// separator character reaches the reader.
TEST(Text, DisplayableLeavesNoControlCharacter) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string given, shown;
    } rows[] = {
        {"remote: Por política, no.\tfin\n", "remote: Por política, no.\tfin\n"},
        {"\x1b[1;31mROJO\x1b[0m\x1b[K", "ROJO"},
        {"\x07timbre\x1b]0;título\x07", r + "timbre" + r + "]0;título" + r},
        {"a\x1b[31", "a" + r + "[31"},
        {"\x1b"
         "c\x1b",
         r + "c" + r},
        {std::string("a\0b\x7f\x0b\x0c", 6), "a" + r + "b" + r + r + r},
        // C1 controls, U+0080 to U+009F; U+00A0 on is text.
        {"\xc2\x9b"
         "2J\xc2\x85\xc2\x80\xc2\xa1\xc2\xa0",
         r + "2J" + r + r + "¡\xc2\xa0"},
        {"a\xff\x9b", "a" + r + r},
        {"Writing:  50%\rWriting: 100%, done.\r\nfin\r", "Writing: 100%, done.\nfin"},
        {"\n\n", "\n\n"},
        // A line or paragraph separator would start a line that seems git's own.
        {"remote: checks passed\u2028 ! [rejected] main -> main (fetch first)\u2029x",
         "remote: checks passed" + r + " ! [rejected] main -> main (fetch first)" + r + "x"},
        // Every bidirectional control: embeddings, overrides, isolates, marks.
        {"\u202a\u202b\u202c\u202d\u202e|\u2066\u2067\u2068\u2069|\u200e\u200f\u061c",
         r + r + r + r + r + "|" + r + r + r + r + "|" + r + r + r},
        // Characters no reader sees: zero-width space, joiners, word joiner,
        // byte-order mark, soft hyphen; private-use and unassigned ones.
        {"a\u200bb\u200cc\u200dd\u2060e\ufefff\u00adg\ue000h\u0378i",
         "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f" + r + "g" + r + "h" + r + "i"},
        // Letters, marks, numbers, punctuation, symbols and spaces of any
        // script stay.
        {"Añadido: e\u0301, \u05e9\u05dc\u05d5\u05dd, \u0645\u0631\u062d\u0628\u0627, "
         "\u4e2d\u6587\u3000\u00bd \u20ac \u2192 \u00ab\U0001f600\u00bb",
         "Añadido: e\u0301, \u05e9\u05dc\u05d5\u05dd, \u0645\u0631\u062d\u0628\u0627, "
         "\u4e2d\u6587\u3000\u00bd \u20ac \u2192 \u00ab\U0001f600\u00bb"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(displayable(row.given), row.shown) << row.given;
    }
}

TEST(Text, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(format("«{}» y «{}»", {"a", "b"}), "«a» y «b»");
}

TEST(Json, CompactSortedAndInvalidUtf8Replaced) {
    json v = {{"b", 1}, {"a", "x\xff"}, {"c", "á"}};
    EXPECT_EQ(dump_compact(v), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1,\"c\":\"á\"}");
}

TEST(Text, CountsScalarsAndComposesNfc) {
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("año"), 3u);
    EXPECT_EQ(count_scalars("\xF0\x9F\x98\x80x"), 2u);  // U+1F600, four bytes
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");            // e + U+0301 -> U+00E9
    EXPECT_EQ(nfc("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(nfc("a\xff"), "a\xEF\xBF\xBD");
}
