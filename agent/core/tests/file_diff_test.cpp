#include <gtest/gtest.h>

#include "base/text.h"
#include "core/git/diff.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;

namespace {

struct LineNumbers {
    DiffLineKind kind;
    std::optional<uint32_t> old_line, new_line;
    bool operator==(const LineNumbers&) const = default;
};

std::vector<LineNumbers> numbers(const FileDiff& d) {
    std::vector<LineNumbers> out;
    for (const auto& h : d.hunks) {
        for (const auto& l : h.lines) out.push_back({l.kind, l.old_line, l.new_line});
    }
    return out;
}

std::string numbered_lines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "linea " + std::to_string(i) + "\n";
    return s;
}

constexpr auto kAdded = DiffLineKind::Added;
constexpr auto kRemoved = DiffLineKind::Removed;
constexpr auto kContext = DiffLineKind::Context;

class FileDiffTest : public ::testing::Test {
  protected:
    void SetUp() override { init_repo(dir.path()); }
    Result<FileDiff> diff_of(const std::string& path, const DiffTarget& target) {
        return diff::file_diff(opened_repo(dir.path()), path, target);
    }
    TempDir dir;
};

}  // namespace

TEST_F(FileDiffTest, UntrackedFileIsAllAdded) {
    commit_files(dir.path(), {{"base.txt", "x\n"}}, "base");
    write_file(dir / "nuevo.txt", "a\nb\nc\n");
    auto d = diff_of("nuevo.txt", diff::WorkingTree{});
    ASSERT_TRUE(d) << d.error().debug();
    EXPECT_EQ(d->path, "nuevo.txt");
    ASSERT_EQ(d->hunks.size(), 1u);
    EXPECT_TRUE(d->hunks[0].header.starts_with("@@ -0,0 +1,3 @@"));
    EXPECT_EQ(numbers(*d),
              (std::vector<LineNumbers>{{kAdded, {}, 1}, {kAdded, {}, 2}, {kAdded, {}, 3}}));
    EXPECT_EQ(d->hunks[0].lines[2].text, "c");
    EXPECT_EQ(d->additions, 3u);
    EXPECT_EQ(d->deletions, 0u);
}

TEST_F(FileDiffTest, ModifiedWorkingTreeAndStagedVersions) {
    commit_files(dir.path(), {{"f.txt", numbered_lines(10)}}, "base");
    std::string staged = numbered_lines(10);
    staged.replace(staged.find("linea 5\n"), 8, "CINCO\n");
    write_file(dir / "f.txt", staged);
    git_ok(dir.path(), {"add", "f.txt"});
    write_file(dir / "f.txt", staged + "once\n");

    auto work = diff_of("f.txt", diff::WorkingTree{});
    ASSERT_TRUE(work);
    EXPECT_EQ(work->hunks[0].header, "@@ -8,3 +8,4 @@ linea 7");
    EXPECT_EQ(numbers(*work),
              (std::vector<LineNumbers>{
                  {kContext, 8, 8}, {kContext, 9, 9}, {kContext, 10, 10}, {kAdded, {}, 11}}));

    auto index = diff_of("f.txt", diff::Index{});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->hunks[0].header, "@@ -2,7 +2,7 @@ linea 1");
    EXPECT_EQ(index->additions, 1u);
    EXPECT_EQ(index->deletions, 1u);
    EXPECT_EQ(numbers(*index)[3], (LineNumbers{kRemoved, 5, {}}));
    EXPECT_EQ(numbers(*index)[4], (LineNumbers{kAdded, {}, 5}));
    EXPECT_EQ(index->hunks[0].lines[4].text, "CINCO");
}

TEST_F(FileDiffTest, DeletedFileIsAllRemoved) {
    commit_files(dir.path(), {{"f.txt", "a\nb\n"}, {"g.txt", "g\n"}}, "base");
    std::filesystem::remove(dir / "f.txt");
    auto d = diff_of("f.txt", diff::WorkingTree{});
    ASSERT_TRUE(d);
    EXPECT_EQ(numbers(*d), (std::vector<LineNumbers>{{kRemoved, 1, {}}, {kRemoved, 2, {}}}));
    EXPECT_EQ(d->deletions, 2u);
}

TEST_F(FileDiffTest, CommitChangeAndBetweenRevisions) {
    std::string root = commit_files(dir.path(), {{"a.txt", "uno\ndos\n"}}, "raiz");
    auto first = diff_of("a.txt", diff::CommitChange{root});
    ASSERT_TRUE(first);
    EXPECT_EQ(numbers(*first), (std::vector<LineNumbers>{{kAdded, {}, 1}, {kAdded, {}, 2}}));

    git_ok(dir.path(), {"mv", "a.txt", "b.txt"});
    write_file(dir / "b.txt", "uno\ndos\ntres\n");
    git_ok(dir.path(), {"add", "-A"});
    git_ok(dir.path(), {"commit", "-q", "-m", "mover"});
    // Only the new name is asked for, so git sees no old side to pair it with.
    auto moved = diff_of("b.txt", diff::CommitChange{"HEAD"});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->additions, 3u);
    EXPECT_EQ(moved->deletions, 0u);

    auto between = diff_of("a.txt", diff::Between{root, "HEAD"});
    ASSERT_TRUE(between);
    EXPECT_EQ(between->deletions, 2u);
    auto same = diff_of("b.txt", diff::Between{"HEAD", "HEAD"});
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->hunks.empty());
    EXPECT_EQ(same->additions + same->deletions, 0u);
}

TEST_F(FileDiffTest, FileWithoutFinalNewline) {
    commit_files(dir.path(), {{"f.txt", "a\nb"}}, "base");
    write_file(dir / "f.txt", "a\nc");
    auto d = diff_of("f.txt", diff::WorkingTree{});
    ASSERT_TRUE(d);
    EXPECT_EQ(numbers(*d),
              (std::vector<LineNumbers>{{kContext, 1, 1}, {kRemoved, 2, {}}, {kAdded, {}, 2}}));
    EXPECT_EQ(d->hunks[0].lines.back().text, "c");
}

TEST_F(FileDiffTest, CrlfLinesLoseTheirCarriageReturn) {
    commit_files(dir.path(), {{"f.txt", "a\r\nb\r\n"}}, "base");
    write_file(dir / "f.txt", "a\r\nB\r\n");
    auto d = diff_of("f.txt", diff::WorkingTree{});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hunks[0].lines[0].text, "a");
    EXPECT_EQ(d->hunks[0].lines[2].text, "B");
}

TEST_F(FileDiffTest, BinaryFileHasNoHunks) {
    commit_files(dir.path(), {{"img.bin", std::string("\x89PNG\0\0\x01", 7)}}, "base");
    write_file(dir / "img.bin", std::string("\x89PNG\0\0\x02", 7));
    auto d = diff_of("img.bin", diff::WorkingTree{});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->binary);
    EXPECT_TRUE(d->hunks.empty());
    EXPECT_EQ(d->additions + d->deletions, 0u);
}

TEST_F(FileDiffTest, OutputOverTheCapIsCutAndFlagged) {
    commit_files(dir.path(), {{"base.txt", "x\n"}}, "base");
    // Size the last line so that git's output is exactly the cap, then one byte more.
    std::string body(1000, 'a');
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += body + "\n";
    write_file(dir / "big.txt", lines + "z\n");
    auto first = opened_repo(dir.path())
                     .run_with({"diff", "--no-color", "--no-ext-diff", "-U3", "-M", "--no-index",
                                "--", "/dev/null", "big.txt"},
                               RunOptions{.ok_codes = {1}});
    ASSERT_TRUE(first);
    std::string last(1 + diff::kMaxDiffBytes - first->stdout_bytes.size(), 'z');

    write_file(dir / "big.txt", lines + last + "\n");
    auto exact = diff_of("big.txt", diff::WorkingTree{});
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->truncated);
    EXPECT_EQ(exact->additions, 2001u);
    EXPECT_TRUE(exact->hunks[0].lines.back().text == last);

    // Three bytes more: the cut falls inside the last line.
    write_file(dir / "big.txt", lines + last + "zzz\n");
    auto over = diff_of("big.txt", diff::WorkingTree{});
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->truncated);
    EXPECT_EQ(over->additions, 2001u);
    EXPECT_TRUE(over->hunks[0].lines.back().text == last + "z");
}

TEST_F(FileDiffTest, Refusals) {
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "base");
    auto bad_path = diff_of("../fuera", diff::WorkingTree{});
    ASSERT_FALSE(bad_path);
    EXPECT_EQ(bad_path.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(bad_path.error().message, "Ruta no válida: «../fuera».");

    auto bad_rev = diff_of("a.txt", diff::CommitChange{"-p"});
    ASSERT_FALSE(bad_rev);
    EXPECT_EQ(bad_rev.error().message, "Referencia no válida: «-p».");

    auto missing_rev = diff_of("a.txt", diff::Between{"HEAD", "nada"});
    ASSERT_FALSE(missing_rev);
    EXPECT_EQ(missing_rev.error().code, ErrorCode::NotFound);
    EXPECT_EQ(missing_rev.error().message, "No existe «nada».");

    // The tree itself or a folder is no file: its diff is many files' diffs.
    commit_files(dir.path(), {{"src/b.txt", "b\n"}, {"src/c.txt", "c\n"}}, "carpeta");
    const std::pair<std::string, DiffTarget> not_files[] = {
        {".", diff::CommitChange{"HEAD"}},
        {"./", diff::Between{"HEAD~1", "HEAD"}},
        {"src", diff::CommitChange{"HEAD"}},
        {"src/", diff::Between{"HEAD", "HEAD~1"}},
        {".", diff::WorkingTree{}},
        {"src", diff::WorkingTree{}},
        // Written another way, a folder is still a folder.
        {"src/.", diff::CommitChange{"HEAD"}},
        {"src/.", diff::Between{"HEAD~1", "HEAD"}},
        {"./src//", diff::CommitChange{"HEAD"}},
        {"src/./", diff::Between{"HEAD", "HEAD~1"}},
        {"src/.", diff::WorkingTree{}},
        {"src", diff::Index{}},
        {"src/.", diff::Index{}},
    };
    for (const auto& [path, target] : not_files) {
        auto r = diff_of(path, target);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams) << path;
        EXPECT_EQ(r.error().message, "Ruta no válida: «" + path + "».");
    }
}

TEST_F(FileDiffTest, PathNeitherTrackedNorOnDiskGivesNoHunks) {
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "base");
    // git's no-index run ends with status 1 and prints nothing.
    auto d = diff_of("fantasma.txt", diff::WorkingTree{});
    ASSERT_TRUE(d) << d.error().debug();
    EXPECT_TRUE(d->hunks.empty());
    EXPECT_FALSE(d->binary);
}

TEST_F(FileDiffTest, StagedPatchIsCut) {
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "base");
    auto empty = diff::staged_patch(opened_repo(dir.path()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");

    write_file(dir / "a.txt", "b\n");
    git_ok(dir.path(), {"add", "a.txt"});
    auto small = diff::staged_patch(opened_repo(dir.path()));
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->starts_with("diff --git a/a.txt b/a.txt"));
    EXPECT_NE(small->find("-a\n+b\n"), std::string::npos);

    write_file(dir / "big.txt", numbered_lines(5000));
    git_ok(dir.path(), {"add", "big.txt"});
    auto big = diff::staged_patch(opened_repo(dir.path()));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), diff::kMaxPatchBytes);
}
