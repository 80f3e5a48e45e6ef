/*
 * Checks the line diff and the summary of a file-editing tool call built on it. Tables feed texts
 * to DiffLine::split and DiffLine::diff, and tool names with JSON input to file_edit, then compare
 * whole results, so line order counts. Larger inputs check that file_edit caps the listed lines
 * while its counts stay exact. The last test takes its expected counts from git itself, so it
 * needs a git it can run.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "assistant/cli/diff.h"
#include "base/process.h"
#include "testing/system_git.h"
#include "testing/temp_dir.h"

using lumvane::assistant::cli::Json;
using namespace lumvane::assistant::cli::diff;

namespace {

constexpr auto A = LineKind::Added;
constexpr auto R = LineKind::Removed;
constexpr auto C = LineKind::Context;
constexpr auto G = LineKind::Gap;

// Adds no final line feed. The break goes in only once out holds something, so a leading empty
// item leaves no trace: {"", "a"} gives "a".
std::string lines(std::initializer_list<std::string_view> ls) {
    std::string out;
    for (auto l : ls) {
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

// The range excludes until, and the last line has no line feed: numbered(0, 3) is "l0\nl1\nl2".
std::string numbered(int from, int until, std::string_view prefix = "l") {
    std::string out;
    for (int i = from; i < until; ++i) {
        out += std::string(prefix) + std::to_string(i);
        if (i + 1 < until) out += '\n';
    }
    return out;
}

}  // namespace

// A line feed ends a line rather than separating two, so "a" and "a\n" split alike. The split
// lists alone can't show a changed final line feed, yet DiffLine::diff has to report it.
TEST(DiffLine, SplitKeepsCarriageReturnsAndNoLineAfterTheLastBreak) {
    EXPECT_TRUE(DiffLine::split("").empty());
    EXPECT_EQ(DiffLine::split("a"), std::vector<std::string>{"a"});
    EXPECT_EQ(DiffLine::split("a\n"), std::vector<std::string>{"a"});
    EXPECT_EQ(DiffLine::split("\n"), std::vector<std::string>{""});
    EXPECT_EQ(DiffLine::split("a\r\nb\r\n\n"), (std::vector<std::string>{"a\r", "b\r", ""}));
}

TEST(DiffLine, Diffs) {
    struct Case {
        const char* name;
        std::string old_one, fresh_;
        std::vector<DiffLine> expected;
    };
    const std::string long_ = numbered(0, 10);
    // Two unchanged lines stay on each side of a change. With five between two changes, the lone 3
    // in the middle becomes a Gap with empty text; with four, nothing is hidden. Unchanged lines
    // after the last change are dropped without a Gap, as l3 to l9 are. When two alignments keep
    // equally many lines, the removal comes first.
    const Case cases[] = {
        {"equal", "a\nb", "a\nb", {}},
        {"both empty", "", "", {}},
        {"from empty", "", "a\nb", {{A, "a"}, {A, "b"}}},
        {"to empty", "a", "", {{R, "a"}}},
        {"final line feed added", "a", "a\n", {{R, "a"}, {A, "a"}}},
        {"line after a final line feed", "a\n", "a\nb\n", {{C, "a"}, {A, "b"}}},
        {"middle change",
         lines({"x", "y", "z"}),
         lines({"x", "Y", "z"}),
         {{C, "x"}, {R, "y"}, {A, "Y"}, {C, "z"}}},
        {"tie removes first", "a\nb\n", "b\na\n", {{R, "a"}, {C, "b"}, {A, "a"}}},
        {"first line of a long text",
         long_,
         "L0\n" + numbered(1, 10),
         {{R, "l0"}, {A, "L0"}, {C, "l1"}, {C, "l2"}}},
        {"five unchanged between two changes",
         lines({"a", "1", "2", "3", "4", "5", "b"}),
         lines({"A", "1", "2", "3", "4", "5", "B"}),
         {{R, "a"}, {A, "A"}, {C, "1"}, {C, "2"}, {G, ""}, {C, "4"}, {C, "5"}, {R, "b"}, {A, "B"}}},
        {"four unchanged between two changes",
         lines({"a", "1", "2", "3", "4", "b"}),
         lines({"A", "1", "2", "3", "4", "B"}),
         {{R, "a"}, {A, "A"}, {C, "1"}, {C, "2"}, {C, "3"}, {C, "4"}, {R, "b"}, {A, "B"}}},
        {"crlf differs from lf but in the last line",
         "a\r\nb\r\nc",
         "a\nb\nc",
         {{R, "a\r"}, {R, "b\r"}, {A, "a"}, {A, "b"}, {C, "c"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiffLine::diff(c.old_one, c.fresh_), c.expected) << c.name;
    }
}

TEST(FileEdit, ToolCalls) {
    struct Case {
        const char* name;
        std::string tool;
        Json input;
        // nullopt means the call does not count as a file edit; a FileEdit with zero counts and no
        // lines is a recognized call that changes nothing.
        std::optional<FileEdit> expected;
    };
    // The two numbers are added, then removed. In the joined MultiEdit, the 3 is skipped and the
    // missing old_string counts as empty, so a to b plus a new c makes 2 added and 1 removed, with
    // no Gap between the edits.
    const Case cases[] = {
        {"equal edit",
         "Edit",
         {{"file_path", "f"}, {"old_string", "a"}, {"new_string", "a"}},
         FileEdit{"f", 0, 0, {}}},
        {"edit",
         "Edit",
         {{"file_path", "src/x.cpp"}, {"old_string", "a\nb"}, {"new_string", "a\nc"}},
         FileEdit{"src/x.cpp", 1, 1, {{C, "a"}, {R, "b"}, {A, "c"}}}},
        {"write with final line feed",
         "Write",
         {{"file_path", "/f"}, {"content", "hola desde la nota\n"}},
         FileEdit{"/f", 1, 0, {{A, "hola desde la nota"}}}},
        {"write without content", "Write", {{"file_path", "/f"}}, FileEdit{"/f", 0, 0, {}}},
        {"multiedit without edits", "MultiEdit", {{"file_path", "f"}}, FileEdit{"f", 0, 0, {}}},
        {"multiedit joins edits, skips non-objects",
         "MultiEdit",
         {{"file_path", "f"},
          {"edits", Json::array({Json{{"old_string", "a"}, {"new_string", "b"}}, 3,
                                 Json{{"new_string", "c"}}})}},
         FileEdit{"f", 2, 1, {{R, "a"}, {A, "b"}, {A, "c"}}}},
        {"lower-case edit", "edit", {{"file_path", "f"}, {"new_string", "x"}}, std::nullopt},
        {"notebook edit", "NotebookEdit", {{"file_path", "f"}}, std::nullopt},
        {"bash", "Bash", {{"file_path", "f"}, {"command", "ls"}}, std::nullopt},
        {"no file path", "Edit", {{"old_string", "a"}, {"new_string", "b"}}, std::nullopt},
        {"file path not a text", "Write", {{"file_path", 3}, {"content", "x"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_edit(c.tool, c.input), c.expected) << c.name;
    }
}

TEST(FileEdit, CapsLinesButCountsAll) {
    // Each edit replaces 100 lines by 100 others: 200 diff lines.
    Json edit{{"old_string", numbered(0, 100, "a")}, {"new_string", numbered(0, 100, "b")}};
    Json input{{"file_path", "f"}, {"edits", Json::array({edit, edit})}};
    auto result = file_edit("MultiEdit", input);
    ASSERT_TRUE(result);
    // The cap applies to the joined list of 400 lines, not to each edit. It keeps the first edit's
    // 200 lines and the second's 100 removals; the second's additions are cut but still counted.
    EXPECT_EQ(result->lines.size(), 300u);
    EXPECT_EQ(result->added, 200u);
    EXPECT_EQ(result->removed, 200u);
    EXPECT_EQ(result->lines[199], (DiffLine{A, "b99"}));
    EXPECT_EQ(result->lines[200], (DiffLine{R, "a0"}));
}

TEST(FileEdit, HugeEditIsAWholeReplacementWithExactCounts) {
    // The full table would need about 10 GB; the diff must not build it.
    const std::string old_one = numbered(0, 50000, "o");
    const std::string fresh_ = numbered(0, 50000, "n");
    auto full = DiffLine::diff(old_one, fresh_);
    // DiffLine::diff itself has no 300-line cap; only the file_edit result below is cut. All
    // removals must come before the first addition.
    ASSERT_EQ(full.size(), 100000u);
    EXPECT_EQ(full.front(), (DiffLine{R, "o0"}));
    EXPECT_EQ(full[49999], (DiffLine{R, "o49999"}));
    EXPECT_EQ(full[50000], (DiffLine{A, "n0"}));
    EXPECT_EQ(full.back(), (DiffLine{A, "n49999"}));

    auto edit =
        file_edit("Edit", {{"file_path", "f"}, {"old_string", old_one}, {"new_string", fresh_}});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->added, 50000u);
    EXPECT_EQ(edit->removed, 50000u);
    EXPECT_EQ(edit->lines.size(), 300u);
}

// The counts of an edit are the ones git gives for the same two files.
TEST(FileEdit, CountsMatchGitNumstat) {
    struct Case {
        std::string old_text, new_text;
    };
    const Case cases[] = {
        {"", "hola desde la nota\n"},
        {"", "hola desde la nota"},
        {"a\n", "a\nb\n"},
        {"a", "a\n"},
        {"a\n", "a"},
        {"a\nb", "a\nb\n"},
        {"a\nb\n", "a\nc\n"},
        {"a\n\n", "a\n"},
        {"\n", ""},
        {"a\r\nb\r\n", "a\r\nc\r\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\r\n", "a\r\nb"},
        {"x\ny\nz\n", "x\nz\ny\n"},
    };
    lumvane::testing::TempDir dir;
    for (const auto& c : cases) {
        lumvane::testing::write_file(dir / "old", c.old_text);
        lumvane::testing::write_file(dir / "new", c.new_text);
        lumvane::base::SpawnSpec spec;
        spec.program = lumvane::testing::system_git_path().string();
        // With --no-index git compares two plain files, so the folder need not be a repository.
        // The names are relative and rely on spec.cwd.
        spec.args = {"diff", "--no-index", "--numstat", "--", "old", "new"};
        spec.cwd = dir.path();
        auto git = lumvane::base::run_capture(spec);
        ASSERT_TRUE(git) << git.error();
        // numstat prints added before removed, split by a tab. Both stay 0 if the output does not
        // start with numbers.
        size_t added = 0, removed = 0;
        std::sscanf(git->out.c_str(), "%zu\t%zu", &added, &removed);

        auto edit = file_edit(
            "Edit", {{"file_path", "f"}, {"old_string", c.old_text}, {"new_string", c.new_text}});
        ASSERT_TRUE(edit);
        // Going through Json prints the texts quoted and escaped, so a differing line feed or
        // carriage return is visible in the message.
        EXPECT_EQ(edit->added, added) << Json(c.old_text) << " → " << Json(c.new_text);
        EXPECT_EQ(edit->removed, removed) << Json(c.old_text) << " → " << Json(c.new_text);
    }
}
