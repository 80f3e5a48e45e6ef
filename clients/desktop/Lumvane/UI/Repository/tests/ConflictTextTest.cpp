// The resolver's text rules: numbering the conflicts, rebuilding the result from the picks,
// the marker test, and line endings kept through a hand edit.
#include "Lumvane/UI/Repository/ConflictText.h"
#include "Lumvane/UI/Repository/LineEndings.h"

#include <gtest/gtest.h>

namespace lumvane::app {
namespace {

using conflicttext::Choice;
using conflicttext::Choices;
using Segments = QList<ConflictVersions::Segment>;

// Checks the conflict text functions against exact strings, with no window or repository involved.
// The two helpers turn literals into segments, and the shared sample has its conflicts at indexes
// 1 and 3, so a conflict's number and its key differ. Rebuilt texts go straight into the marker
// test, which ties those two rules together. The last test leaves segments aside and sends whole
// file texts through the line ending functions.
ConflictVersions::Segment common(const char* text) {
    return ConflictVersions::Common{QString::fromUtf8(text)};
}
// A nullopt base and an empty base are different inputs: the first leaves the base line out of the
// marker form, the second still gets that line with nothing under it.
ConflictVersions::Segment conflict(const char* ours, std::optional<const char*> base,
                                   const char* theirs) {
    return ConflictVersions::Conflict{
        QString::fromUtf8(ours),
        base ? std::optional<QString>(QString::fromUtf8(*base)) : std::nullopt,
        QString::fromUtf8(theirs)};
}

// common "a\n"; conflict (b / no base / c); common "d\n"; conflict (e / empty base / f), CRLF.
const Segments kFile = {common("a\n"), conflict("b\n", std::nullopt, "c\n"), common("d\n"),
                        conflict("e\r\n", "", "f\r\n")};

TEST(ConflictText, ConflictsAreNumberedFromOneAndKeyedByTheirSegment) {
    const auto entries = conflicttext::conflictList(kFile);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[0].key, 1);
    EXPECT_EQ(entries[1].number, 2);
    // The key is the index in the segment list, the number is the rank among conflicts. The second
    // conflict has number 2 but key 3, because a common segment stands between the two.
    EXPECT_EQ(entries[1].key, 3);
    EXPECT_EQ(entries[1].conflict.theirs, "f\r\n");
    EXPECT_TRUE(conflicttext::conflictList({common("x\n")}).isEmpty());
}

// Picks are keyed by segment index, so {1, ours} settles the first conflict of kFile and leaves
// the one at index 3 in marker form. Marker lines end in a plain \n even around CRLF sides, while
// the sides keep their own endings.
TEST(ConflictText, TheResultIsRebuiltFromThePicksWithMarkersForTheUndecided) {
    const struct {
        const char* name;
        Segments segments;
        Choices choices;
        const char* expected;
        bool markers;
    } cases[] = {
        {"first picked, the second in marker form with its empty base",
         kFile,
         {{1, Choice::ours}},
         "a\nb\nd\n<<<<<<< local\ne\r\n||||||| base\n=======\nf\r\n>>>>>>> entrante\n",
         true},
        {"every conflict picked",
         kFile,
         {{1, Choice::ours}, {3, Choice::both}},
         "a\nb\nd\ne\r\nf\r\n",
         false},
        {"no base section, no base line",
         kFile,
         {{3, Choice::theirs}},
         "a\n<<<<<<< local\nb\n=======\nc\n>>>>>>> entrante\nd\nf\r\n",
         true},
        {"both puts the local side first",
         {conflict("a\n", "o\n", "b\n")},
         {{0, Choice::both}},
         "a\nb\n",
         false},
        {"no pick at all (a removed pick is no pick)",
         {conflict("a\n", "o\n", "b\n")},
         {},
         "<<<<<<< local\na\n||||||| base\no\n=======\nb\n>>>>>>> entrante\n",
         true},
        {"a last line without ending stays so",
         {common("x\n"), conflict("y", std::nullopt, "z")},
         {{1, Choice::theirs}},
         "x\nz",
         false},
        {"no conflicts: the common texts", {common("x\n"), common("y")}, {}, "x\ny", false},
        {"nothing", {}, {}, "", false},
    };
    for (const auto& c : cases) {
        const QString rebuilt = conflicttext::rebuild(c.segments, c.choices);
        EXPECT_EQ(rebuilt, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(conflicttext::hasMarkers(rebuilt), c.markers) << c.name;
    }
}

// Separator and base lines do not count by themselves, and neither does an indented marker. Six
// brackets are too few and ten are enough, so the rule is a prefix of at least seven, whatever
// follows it.
TEST(ConflictText, OnlyLinesBeginningWithSevenAngleBracketsAreMarkers) {
    const struct {
        const char* text;
        bool markers;
    } cases[] = {
        {"", false},
        {" <<<<<<< local\n", false},
        {"=======\n", false},
        {"||||||| base\n", false},
        {"<<<<<<", false},
        {"<<<<<<<<<< diez\n", true},
        {"<<<<<<< HEAD\nx\n", true},
        {"x\r\n>>>>>>> entrante", true},
        {"x\n>>>>>>>", true},
        {"texto << y >> x\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conflicttext::hasMarkers(QString::fromUtf8(c.text)), c.markers) << c.text;
    }
}

// The editor's text holds \n alone, so endings have to come from the text before the edit. When
// "a\r\nb" becomes "a\nb\nc", b gains the \r\n used above it and c stays without an ending.
TEST(ConflictText, AHandEditChangesOnlyTheLinesEdited) {
    const struct {
        const char* name;
        const char* before;
        const char* edited;  // as the editor holds it
        const char* expected;
    } cases[] = {
        {"one line of a CRLF file", "a\r\nb\r\nc\r\n", "a\nB\nc\n", "a\r\nB\r\nc\r\n"},
        {"a line typed into a CRLF file", "a\r\nb\r\n", "a\nnueva\nb\n", "a\r\nnueva\r\nb\r\n"},
        {"mixed endings stay mixed", "a\r\nb\nc\r\n", "a\nb\nC\n", "a\r\nb\nC\r\n"},
        {"no final ending stays missing", "a\r\nb", "a\nB", "a\r\nB"},
        {"typing after a last line without ending", "a\r\nb", "a\nb\nc", "a\r\nb\r\nc"},
        {"markers removed by hand in a CRLF file",
         "x\r\n<<<<<<< local\ne\r\n=======\nf\r\n>>>>>>> entrante\ny\r\n", "x\ne\ny\n",
         "x\r\ne\r\ny\r\n"},
        {"LF file", "a\nb\n", "a\nb\nc\n", "a\nb\nc\n"},
        {"everything removed", "a\r\n", "", ""},
    };
    for (const auto& c : cases) {
        const QString before = QString::fromUtf8(c.before);
        EXPECT_EQ(lineendings::editorText(before).contains('\r'), false) << c.name;
        EXPECT_EQ(lineendings::applyEdit(before, QString::fromUtf8(c.edited)),
                  QString::fromUtf8(c.expected))
            << c.name;
        // The round trip without typing must give back the same bytes, mixed endings and a missing
        // last ending included, or a plain save would change lines nobody touched.
        EXPECT_EQ(lineendings::applyEdit(before, lineendings::editorText(before)), before)
            << c.name << ": no edit, no change";
    }
}

}  // namespace
}  // namespace lumvane::app
