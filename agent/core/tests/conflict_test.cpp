/*
 * Tests the path of a conflict from marked text to its resolution. parse_markers cuts a file into
 * common and conflict segments, with_markers looks for leftover markers, and read_resolution turns
 * a JSON request into one of four strategies. The later tests stop real merges and ask for the
 * list of conflicts and the versions of each file, then abort. Aborting has to undo the merge and
 * keep other staged work.
 */
#include <gtest/gtest.h>

#include "core/git/conflict.h"
#include "support/merge_fixture.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::core::testing::stopped_merge;
using lumvane::testing::opened_repo;

namespace {

// Segments written as JSON, which shows kinds, texts and null bases at once.
std::string cut(std::string_view text) {
    return json(conflict::parse_markers(text)).dump();
}

// The expected JSON for one common segment. It goes through the same serialiser as cut, so
// newlines are escaped alike on both sides of the comparison.
std::string common(std::string_view t) {
    return json(Segment{CommonSegment{std::string(t)}}).dump();
}

}  // namespace

TEST(ConflictMarkers, CutsTextIntoSegments) {
    struct Case {
        const char* what;
        std::string text;
        std::string segments;
    };
    // A null base means the block had no ancestor section; an empty one means the section was
    // there without lines. Separators count only as exactly seven characters, a carriage return
    // aside, and only where they are due: a second opening marker belongs to ours, and a |||||||
    // line after ======= belongs to theirs. The last closing marker needs no newline.
    const Case cases[] = {
        {"two-part block between text",
         "a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> feature\nz\n",
         R"([{"kind":"common","text":"a\n"},{"base":null,"kind":"conflict","ours":"ours\n","theirs":"theirs\n"},{"kind":"common","text":"z\n"}])"},
        {"three-part block", "<<<<<<< HEAD\no\n||||||| base\nb\n=======\nt\n>>>>>>> x\n",
         R"([{"base":"b\n","kind":"conflict","ours":"o\n","theirs":"t\n"}])"},
        {"empty ancestor section", "<<<<<<<\no\n|||||||\n=======\nt\n>>>>>>>\n",
         R"([{"base":"","kind":"conflict","ours":"o\n","theirs":"t\n"}])"},
        {"carriage returns kept, separator still seen",
         "<<<<<<< HEAD\r\no\r\n=======\r\nt\r\n>>>>>>> x\r\n",
         R"([{"base":null,"kind":"conflict","ours":"o\r\n","theirs":"t\r\n"}])"},
        {"almost-separators are content", "<<<<<<<\n======= \n======\n=======\nt\n>>>>>>>\n",
         R"([{"base":null,"kind":"conflict","ours":"======= \n======\n","theirs":"t\n"}])"},
        {"adjacent blocks", "<<<<<<<\na\n=======\nb\n>>>>>>>\n<<<<<<<\nc\n=======\nd\n>>>>>>>",
         R"([{"base":null,"kind":"conflict","ours":"a\n","theirs":"b\n"},{"base":null,"kind":"conflict","ours":"c\n","theirs":"d\n"}])"},
        {"stray markers are content",
         ">>>>>>> x\nq\n<<<<<<<\n<<<<<<< inner\n=======\n|||||||\n>>>>>>>\n",
         R"([{"kind":"common","text":">>>>>>> x\nq\n"},{"base":null,"kind":"conflict","ours":"<<<<<<< inner\n","theirs":"|||||||\n"}])"},
        {"no markers", "plain\ntext", "[" + common("plain\ntext") + "]"},
        {"empty", "", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(cut(c.text), c.segments) << c.what;
}

TEST(ConflictMarkers, AnUnclosedBlockStaysAsText) {
    const std::string tail = "<<<<<<< HEAD\nours\n||||||| base\nb\n=======\ntheirs\n";
    // The unfinished block joins the text before it, so there is one common segment and not two.
    EXPECT_EQ(cut("a\n" + tail), "[" + common("a\n" + tail) + "]");
    EXPECT_EQ(cut(tail), "[" + common(tail) + "]");

    // Rebuilding the file from its segments gives back every byte.
    const std::string text = "<<<<<<<\nx\n=======\ny\n>>>>>>>\nmid\n" + tail;
    std::string rebuilt;
    for (const auto& s : conflict::parse_markers(text)) {
        if (auto* c = std::get_if<CommonSegment>(&s)) {
            rebuilt += c->text;
        } else {
            const auto& k = std::get<ConflictSegment>(s);
            // Segments hold neither the markers nor their labels. Rebuilding to the byte works
            // because this text uses bare markers and has no ancestor section.
            rebuilt += "<<<<<<<\n" + k.ours + "=======\n" + k.theirs + ">>>>>>>\n";
        }
    }
    EXPECT_EQ(rebuilt, text);
}

// Only the opening and closing markers count, and only at the start of a line. Rows of = or |
// alone are not taken as a leftover conflict, six signs are too few, and a marker in mid line is
// plain text.
TEST(ConflictMarkers, LeftoverMarkerTest) {
    EXPECT_TRUE(conflict::with_markers("a\n>>>>>>> feature\n"));
    EXPECT_TRUE(conflict::with_markers("<<<<<<<\r\n"));
    EXPECT_FALSE(conflict::with_markers("a\n=======\n|||||||\n"));
    EXPECT_FALSE(conflict::with_markers("<<<<<< six\n x<<<<<<<\n"));
}

TEST(ConflictResolution, ReadsOnlyTheFourStrategies) {
    struct Case {
        json value;
        // The position of the strategy in the variant: ours 0, theirs 1, content 2, worktree 3.
        // Reordering the alternatives breaks these numbers.
        int variant;  // -1: refused
    };
    // Content is required, and must be a string, only for the strategy of that name; with "ours"
    // the number 5 is ignored. Names are case sensitive, and a value that is not an object is
    // refused without throwing.
    const Case cases[] = {
        {{{"strategy", "ours"}, {"content", 5}}, 0},
        {{{"strategy", "theirs"}}, 1},
        {{{"strategy", "content"}, {"content", "x"}}, 2},
        {{{"strategy", "worktree"}}, 3},
        {{{"strategy", "content"}}, -1},
        {{{"strategy", "content"}, {"content", 1}}, -1},
        {{{"strategy", "Ours"}}, -1},
        {{{"strategy", 1}}, -1},
        {json::object(), -1},
        {json(), -1},
        {json("ours"), -1},
    };
    for (const auto& c : cases) {
        auto r = conflict::read_resolution(c.value);
        // Folds the refusal and the chosen alternative into one number, so a single comparison
        // covers both.
        EXPECT_EQ(r ? static_cast<int>(r->index()) : -1, c.variant) << c.value.dump();
    }
}

TEST(Conflicts, ListAndVersionsOfAStoppedMerge) {
    TempDir dir;
    stopped_merge(dir.path());
    auto repo = opened_repo(dir.path());
    auto list = conflict::list(repo);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, std::vector<std::string>{"a.txt"});

    auto v = conflict::versions(repo, "a.txt");
    ASSERT_TRUE(v) << v.error().debug();
    EXPECT_FALSE(v->binary);
    EXPECT_EQ(v->base.value_or(""), "uno\ndos\ntres\n");
    EXPECT_EQ(v->ours.value_or(""), "uno\ndos de main\ntres\n");
    EXPECT_EQ(v->theirs.value_or(""), "uno\nDOS de feature\ntres\n");
    // Only the middle line differs, so the segments are "uno", the conflict and "tres", and the
    // block sits at index 1.
    ASSERT_EQ(v->segments.size(), 3u);
    const auto& block = std::get<ConflictSegment>(v->segments[1]);
    EXPECT_EQ(block.ours, "dos de main\n");
    EXPECT_EQ(block.theirs, "DOS de feature\n");

    // A file without a conflict is reported as not found, even though the path itself is valid.
    auto clean = conflict::versions(repo, "b.txt");
    ASSERT_FALSE(clean);
    EXPECT_EQ(clean.error().code, ErrorCode::NotFound);
    EXPECT_EQ(clean.error().message, "«b.txt» no tiene conflictos.");
    // A path that climbs out of the repository is refused for its form and gets a different
    // message from a file without conflicts.
    EXPECT_EQ(conflict::versions(repo, "../a.txt").error().message, "Ruta no válida: «../a.txt».");
}

TEST(Conflicts, DeletedSideBinaryAndOversizedFile) {
    TempDir dir;
    init_repo(dir.path());
    // Exactly the limit. Each side later puts two bytes in front, "f\n" or "m\n", which takes both
    // over it.
    const std::string big(conflict::kMaxVersionBytes, 'x');
    // The binary content gives its length of 3, because a plain literal would end at the NUL and
    // leave just "a".
    commit_files(dir.path(),
                 {{"gone.txt", "g\n"}, {"img.bin", std::string("a\0b", 3)}, {"big.txt", big}},
                 "base");
    git_ok(dir.path(), {"checkout", "-q", "-b", "feature"});
    // Deleted here and changed on main, which git reports as a conflict with no version on the
    // deleted side.
    git_ok(dir.path(), {"rm", "-q", "gone.txt"});
    commit_files(dir.path(), {{"img.bin", std::string("c\0d", 3)}, {"big.txt", "f\n" + big}},
                 "feature");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    commit_files(dir.path(),
                 {{"gone.txt", "cambiado\n"}, {"img.bin", "texto\n"}, {"big.txt", "m\n" + big}},
                 "main");
    // Uses git and not git_ok because a merge that stops on conflicts exits with 1, which is the
    // outcome wanted here.
    EXPECT_EQ(git(dir.path(), {"merge", "--no-edit", "feature"}).exit_code, 1);
    auto repo = opened_repo(dir.path());
    ASSERT_EQ(*conflict::list(repo), (std::vector<std::string>{"big.txt", "gone.txt", "img.bin"}));

    // Over the limit on both sides, as a file of the history would be.
    auto huge = conflict::versions(repo, "big.txt");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(huge.error().message, "El archivo es demasiado grande para mostrarlo.");

    auto gone = conflict::versions(repo, "gone.txt");
    ASSERT_TRUE(gone);
    // The side that deleted the file has no text at all, which is different from an empty file.
    EXPECT_FALSE(gone->theirs);
    EXPECT_EQ(gone->ours.value_or(""), "cambiado\n");

    // Main's version is plain text, but the other two hold a NUL. One such version marks the whole
    // file as binary, and then no text or segments are given for any side.
    auto img = conflict::versions(repo, "img.bin");
    ASSERT_TRUE(img);
    EXPECT_EQ(
        json(*img).dump(),
        R"({"base":null,"binary":true,"ours":null,"path":"img.bin","segments":[],"theirs":null,"working":null})");
}

// Work staged while the merge was stopped is not the merge's to throw away.
TEST(Conflicts, AbortKeepsWorkStagedOutsideTheMerge) {
    TempDir dir;
    stopped_merge(dir.path());
    write_file(dir / "b.txt", "editado y preparado\n");
    write_file(dir / "extra/nuevo.txt", "nuevo y preparado\n");
    write_file(dir / "a.txt", "a medio resolver\n");
    // Staging everything also marks a.txt as resolved, so abort can no longer tell the merge's
    // files from the others by their conflict entries.
    git_ok(dir.path(), {"add", "-A"});
    auto repo = opened_repo(dir.path());

    // The merge is still under way although no conflict is left in the index, so there is
    // something to abort.
    ASSERT_TRUE(conflict::abort_merge(repo));
    EXPECT_EQ(repo.state(), RepoState::Clean);
    EXPECT_EQ(read_file(dir / "b.txt"), "editado y preparado\n");
    EXPECT_EQ(read_file(dir / "extra/nuevo.txt"), "nuevo y preparado\n");
    // What the merge brought or the resolution wrote goes with it.
    EXPECT_EQ(read_file(dir / "a.txt"), "uno\ndos de main\ntres\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
    // The work survives in the folder but not in the index: b.txt is now an unstaged change and
    // the new file untracked. -uall names the file itself, where git would otherwise show only
    // extra/.
    EXPECT_EQ(git_ok(dir.path(), {"status", "--porcelain", "-uall"}),
              " M b.txt\n?? extra/nuevo.txt\n");
}
