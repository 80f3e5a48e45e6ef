/*
 * Covers the detail of one commit: its changed files, message, committer and JSON form.
 * parse_name_status is tested alone on NUL-separated text, including text that breaks off early.
 * The other tests commit to a real repository and read the result through history::detail, which
 * combines the commit record, the full message and the file list.
 */
#include <gtest/gtest.h>

#include "core/git/history.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::json;

namespace {

// Ends each piece with a NUL, the last one included, as git does with -z. The character is added
// to a std::string, which keeps it as an ordinary byte.
std::string nul_joined(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const auto& p : pieces) out += p + '\0';
    return out;
}

class CommitDetailTest : public ::testing::Test {
  protected:
    void SetUp() override { init_repo(dir.path()); }
    // Opens the repository again on each call, so a test can go on committing and then ask.
    Result<CommitDetail> detail(const std::string& rev) {
        return history::detail(opened_repo(dir.path()), rev);
    }
    TempDir dir;
};

}  // namespace

TEST(NameStatus, KindsPathsAndMissingPieces) {
    // Renames and copies take two paths after the status, old then new; the others take one.
    // Taking the wrong number would shift every later entry. The digits in R087 are a similarity
    // score and do not reach the result.
    auto files = history::parse_name_status(
        nul_joined({"M", "a.txt", "R087", "viejo.txt", "nuevo.txt", "C100", "x", "y", "T", "t", "U",
                    "u", "D", "d", "A", "n", "X", "raro"}));
    // Each entry is the path, the old path and the kind. The unknown status X is read with one
    // path and falls back to Modified, so the file is still listed.
    const std::vector<CommitFile> want = {
        {"a.txt", std::nullopt, ChangeKind::Modified},
        {"nuevo.txt", "viejo.txt", ChangeKind::Renamed},
        {"y", "x", ChangeKind::Copied},
        {"t", std::nullopt, ChangeKind::TypeChanged},
        {"u", std::nullopt, ChangeKind::Conflicted},
        {"d", std::nullopt, ChangeKind::Deleted},
        {"n", std::nullopt, ChangeKind::Added},
        {"raro", std::nullopt, ChangeKind::Modified},
    };
    EXPECT_EQ(files, want);

    // Text that ends after the status still gives an entry, with an empty path.
    EXPECT_EQ(history::parse_name_status(nul_joined({"M"})),
              (std::vector<CommitFile>{{"", std::nullopt, ChangeKind::Modified}}));
    // The one path present is taken as the old one, because that comes first, and the new path is
    // left empty.
    EXPECT_EQ(history::parse_name_status(nul_joined({"R100", "solo"})),
              (std::vector<CommitFile>{{"", "solo", ChangeKind::Renamed}}));
    EXPECT_TRUE(history::parse_name_status("").empty());
}

TEST_F(CommitDetailTest, RootCommitListsEveryFileAsAdded) {
    std::string sha = commit_files(dir.path(), {{"a.txt", "a\n"}, {"b/c.txt", "c\n"}}, "raiz");
    auto d = detail("HEAD");
    ASSERT_TRUE(d) << d.error().debug();
    EXPECT_EQ(d->commit.sha, sha);
    // A root commit has no parent to compare with, so its whole tree is listed as added.
    EXPECT_TRUE(d->commit.parents.empty());
    EXPECT_EQ(d->files, (std::vector<CommitFile>{{"a.txt", std::nullopt, ChangeKind::Added},
                                                 {"b/c.txt", std::nullopt, ChangeKind::Added}}));
    EXPECT_EQ(d->committer, "Ana Prueba");
    EXPECT_EQ(d->committer_date, 1704164645);
    EXPECT_EQ(d->message, "raiz");
}

TEST_F(CommitDetailTest, RenameModificationAndMessage) {
    commit_files(dir.path(), {{"viejo.txt", "1\n2\n3\n4\n5\n"}, {"m.txt", "m\n"}}, "base");
    // Moved without touching the content, so git can pair the deleted and the added path as a
    // rename.
    git_ok(dir.path(), {"mv", "viejo.txt", "nuevo.txt"});
    write_file(dir / "m.txt", "cambiado\n");
    git_ok(dir.path(), {"add", "-A"});
    // Verbatim cleanup stops git from trimming the message, so the leading spaces and the extra
    // newlines really are in the commit.
    git_ok(dir.path(), {"commit", "-q", "--cleanup=verbatim", "-m",
                        "  Asunto con sangría\n\nCuerpo del mensaje.\n\n\n"});
    auto d = detail("HEAD");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->files, (std::vector<CommitFile>{{"m.txt", std::nullopt, ChangeKind::Modified},
                                                 {"nuevo.txt", "viejo.txt", ChangeKind::Renamed}}));
    // Only the newlines at the end are dropped; the leading spaces belong to the text and stay in
    // the subject as well.
    EXPECT_EQ(d->message, "  Asunto con sangría\n\nCuerpo del mensaje.");
    EXPECT_EQ(d->commit.subject, "  Asunto con sangría");

    json j = *d;
    // For a file that was not renamed the key is left out rather than set to null.
    EXPECT_FALSE(j["files"][0].contains("origPath"));
    EXPECT_EQ(j["files"][1],
              json({{"kind", "renamed"}, {"origPath", "viejo.txt"}, {"path", "nuevo.txt"}}));
    for (const char* key : {"sha", "parents", "author", "email", "date", "subject", "refs",
                            "message", "committer", "committerDate", "files"}) {
        EXPECT_TRUE(j.contains(key)) << key;
    }
    // Equal to the number of keys listed above, so a key added to the JSON also fails here.
    EXPECT_EQ(j.size(), 11u);
}

TEST_F(CommitDetailTest, MergeListsChangesAgainstItsFirstParent) {
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "base");
    git_ok(dir.path(), {"checkout", "-q", "-b", "lado"});
    commit_files(dir.path(), {{"lado.txt", "l\n"}}, "lado");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    commit_files(dir.path(), {{"main.txt", "m\n"}}, "principal");
    git_ok(dir.path(), {"merge", "-q", "--no-ff", "-m", "fusion", "lado"});
    auto d = detail("main");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->commit.parents.size(), 2u);
    // main.txt is already in the first parent, so only what the side branch brought is listed.
    EXPECT_EQ(d->files, (std::vector<CommitFile>{{"lado.txt", std::nullopt, ChangeKind::Added}}));
}

TEST_F(CommitDetailTest, Refusals) {
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "base");
    auto missing = detail("nada");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(missing.error().message, "No existe «nada».");
    // A name starting with a dash would be read by git as an option, so it is refused as invalid
    // instead of being looked up and reported as not found.
    auto bad = detail("--all");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(bad.error().message, "Referencia no válida: «--all».");
}
