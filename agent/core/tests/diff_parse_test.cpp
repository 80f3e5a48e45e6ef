/*
 * Parses diff text and compares the hunks, line numbers, counts and JSON that come out. The small
 * builders make the expected lines, leaving the number empty on the side where a line does not
 * exist.
 */
#include <gtest/gtest.h>

#include "core/git/diff.h"
#include "support/written.h"

using namespace lumvane::core;
using lumvane::base::json;

namespace {

FileDiff parsed(std::string text) {
    FileDiff d;
    d.path = "f";
    diff::parse(std::move(text), d);
    return d;
}

DiffLine context(uint32_t o, uint32_t n, std::string_view t) {
    return {DiffLineKind::Context, o, n, t};
}
DiffLine added(uint32_t n, std::string_view t) {
    return {DiffLineKind::Added, std::nullopt, n, t};
}
DiffLine removed(uint32_t o, std::string_view t) {
    return {DiffLineKind::Removed, o, std::nullopt, t};
}

}  // namespace

TEST(DiffParse, HeaderWordsSetTheStartNumbers) {
    struct Case {
        std::string header;
        uint32_t old_start, new_start;
    };
    // Digits are read up to the first other character. A missing or unreadable number becomes 0,
    // and so does one that does not fit: 4294967295 is the largest uint32_t, and one more gives 0.
    const Case cases[] = {
        {"@@ -12,5 +14,6 @@", 12, 14},
        {"@@ -5 +5 @@", 5, 5},
        {"@@ -0,0 +1,3 @@", 0, 1},
        {"@@ -1 +1 @@ int main()", 1, 1},
        {"@@ -x,1 ++7,2 @@", 0, 7},
        {"@@ - + @@", 0, 0},
        {"@@ -4294967295 +4294967296 @@", 4294967295u, 0},
        {"@@ -3", 3, 0},
    };
    for (const auto& c : cases) {
        // A context line carries both numbers, so one after each header is enough to show both
        // starts.
        FileDiff d = parsed(c.header + "\n x\n");
        ASSERT_EQ(d.hunks.size(), 1u) << c.header;
        EXPECT_EQ(d.hunks[0].header, c.header);
        EXPECT_EQ(d.hunks[0].lines, (std::vector<DiffLine>{context(c.old_start, c.new_start, "x")}))
            << c.header;
    }
}

TEST(DiffParse, NumbersLinesAndCounts) {
    FileDiff d = parsed(
        "diff --git a/f b/f\n"
        "index 1..2 100644\n"
        "--- a/f\n"
        "+++ b/f\n"
        "@@ -12,4 +14,4 @@ fn ctx\n"
        " uno\n"
        "-dos\n"
        "+DOS\n"
        "+extra\n"
        "\n"
        "\\ No newline at end of file\n"
        "@@ -40 +42 @@\n"
        "-final\r\n"
        "+FINAL");
    ASSERT_EQ(d.hunks.size(), 2u);
    EXPECT_EQ(d.hunks[0].header, "@@ -12,4 +14,4 @@ fn ctx");
    EXPECT_EQ(d.hunks[0].lines,
              (std::vector<DiffLine>{context(12, 14, "uno"), removed(13, "dos"), added(15, "DOS"),
                                     added(16, "extra"), context(14, 17, "")}));
    // The carriage return is dropped from "final", and the last line counts though no newline ends
    // it.
    EXPECT_EQ(d.hunks[1].lines, (std::vector<DiffLine>{removed(40, "final"), added(42, "FINAL")}));
    // The additions are DOS, extra and FINAL; the "+++" and "---" file headers stand before the
    // first hunk and are not counted.
    EXPECT_EQ(d.additions, 3u);
    EXPECT_EQ(d.deletions, 2u);
    EXPECT_FALSE(d.binary);
}

TEST(DiffParse, BinaryMarkersAndLinesBeforeAHunk) {
    EXPECT_TRUE(parsed("Binary files a/x and b/x differ\n").binary);
    EXPECT_TRUE(parsed("diff --git a/x b/x\nGIT binary patch\nliteral 3\n").binary);
    FileDiff d = parsed("+not in a hunk\n-neither\n context\n");
    EXPECT_TRUE(d.hunks.empty());
    EXPECT_EQ(d.additions, 0u);
    EXPECT_FALSE(d.binary);
}

TEST(DiffParse, JsonWritesAbsentNumbersAsNull) {
    FileDiff d = parsed("@@ -1 +1 @@\n-a\n+b\n");
    // The whole text is compared, so the order of the keys matters too.
    EXPECT_EQ(lumvane::testing::written(d),
              R"({"additions":1,"binary":false,"deletions":1,"hunks":[{"header":"@@ -1 +1 @@",)"
              R"("lines":[{"kind":"removed","newLine":null,"oldLine":1,"text":"a"},)"
              R"({"kind":"added","newLine":1,"oldLine":null,"text":"b"}]}],)"
              R"("path":"f","truncated":false})");
}
