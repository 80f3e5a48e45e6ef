/*
 * Checks the reading of a repository's status at three levels: the parser alone, the JSON written
 * from its results, and whole runs of git in temporary repositories. Parser tests feed
 * NUL-separated records from z() and need no repository, while most of the others go through
 * status_of(), which opens a folder and asks for its status. Expected entries come from change()
 * and are compared as whole values, so one differing field is enough to fail.
 */
#include "core/git/status.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/opened_repo.h"
#include "support/written.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::json;
namespace fs = std::filesystem;

namespace {

// Opens the repository anew on each call, so a test can change branch or configuration and call it
// again to see the new state.
RepoStatus status_of(const fs::path& dir) {
    auto repo = Repo::open(system_git(), dir);
    EXPECT_TRUE(repo) << repo.error().debug();
    auto st = status::status(*repo);
    EXPECT_TRUE(st) << st.error().debug();
    return *st;
}

// Matches the current path only, so the old name of a rename is not found. The pointer aims into
// st.files and lasts no longer than that vector; null means no entry has this path.
const FileChange* find(const RepoStatus& st, const std::string& path) {
    for (const auto& f : st.files) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

// The original path comes fourth here but second in FileChange, so that the many entries without
// one can leave it out.
FileChange change(std::string path, std::optional<ChangeKind> staged,
                  std::optional<ChangeKind> unstaged, std::optional<std::string> orig = {},
                  bool conflicted = false) {
    return FileChange{std::move(path), std::move(orig), staged, unstaged, conflicted};
}

// Ends each record with a NUL, the last one too: {"a", "b"} becomes the four bytes a, NUL, b, NUL.
// The NUL is added as a char because a "\0" literal would count as an empty string and add
// nothing.
std::string z(std::initializer_list<std::string> records) {
    std::string out;
    for (const auto& r : records) out += r + '\0';
    return out;
}

}  // namespace

// A dot means no change on that side. 'U' and '?' give nothing here because conflicts and
// untracked files are told by the type of their record, not by a letter.
TEST(StatusKind, PorcelainLetters) {
    const std::pair<char, std::optional<ChangeKind>> cases[] = {
        {'A', ChangeKind::Added},   {'M', ChangeKind::Modified}, {'D', ChangeKind::Deleted},
        {'R', ChangeKind::Renamed}, {'C', ChangeKind::Copied},   {'T', ChangeKind::TypeChanged},
        {'.', std::nullopt},        {'U', std::nullopt},         {'?', std::nullopt},
    };
    for (const auto& [letter, expected] : cases)
        EXPECT_EQ(status::kind(letter), expected) << letter;
}

TEST(StatusParse, RecordsOfEveryKind) {
    // Paths hold blanks, so a path is whatever follows a fixed number of fields: 8 in a "1"
    // record, 9 in a "2" and 10 in a "u". The original name of a rename is a record of its own,
    // which must be consumed with the "2" before it. The ignored file and the empty last record
    // yield no entry.
    std::string out = z({
        "# branch.oid 1111111111111111111111111111111111111111",
        "# branch.head feature/x",
        "# branch.upstream origin/feature/x",
        "# branch.ab +2 -1",
        "1 AM N... 000000 100644 100644 0000 1111 a b c.txt",
        "2 R. N... 100644 100644 100644 1111 1111 R100 new name.txt",
        "old name.txt",
        "u UU N... 100644 100644 100644 100644 1 2 3 both side.txt",
        "? dir/untracked file.txt",
        "! ignored.log",
        "",
    });
    RepoStatus st = status::parse(out);
    EXPECT_EQ(st.head.value_or(""), "1111111111111111111111111111111111111111");
    EXPECT_EQ(st.branch.value_or(""), "feature/x");
    EXPECT_EQ(st.upstream.value_or(""), "origin/feature/x");
    EXPECT_EQ(st.ahead, 2u);
    EXPECT_EQ(st.behind, 1u);
    EXPECT_EQ(st.sync, SyncState::Diverged);
    // Entries keep the order of their records, and the comparison depends on it.
    std::vector<FileChange> expected = {
        change("a b c.txt", ChangeKind::Added, ChangeKind::Modified),
        change("new name.txt", ChangeKind::Renamed, std::nullopt, "old name.txt"),
        change("both side.txt", std::nullopt, ChangeKind::Conflicted, std::nullopt, true),
        change("dir/untracked file.txt", std::nullopt, ChangeKind::Untracked),
    };
    EXPECT_EQ(st.files, expected);
}

// The parser returns a plain RepoStatus with no error to report, so malformed input has to end in
// default values or skipped records.
TEST(StatusParse, OddInputNeverFails) {
    struct Case {
        std::string name;
        std::string out;
        uint32_t ahead, behind;
        std::optional<std::string> head, branch;
        std::vector<FileChange> files;
    };
    // In the first case "x" is no number and 99999999999 is above the uint32_t maximum of
    // 4294967295, so both counts become 0. In the second, one sign is dropped as the marker and
    // the number may carry another: "++3" gives 3 and "-+4" gives 4, with the trailing word
    // ignored.
    const Case cases[] = {
        {"unreadable counts are zero",
         z({"# branch.upstream o/m", "# branch.ab +x -99999999999"}),
         0,
         0,
         std::nullopt,
         std::nullopt,
         {}},
        {"plus sign kept once",
         z({"# branch.upstream o/m", "# branch.ab ++3 -+4 junk"}),
         3,
         4,
         std::nullopt,
         std::nullopt,
         {}},
        {"initial and detached leave fields absent",
         z({"# branch.oid (initial)", "# branch.head (detached)", "# branch"}),
         0,
         0,
         std::nullopt,
         std::nullopt,
         {}},
        {"short ordinary record has an empty path",
         z({"1 .M"}),
         0,
         0,
         std::nullopt,
         std::nullopt,
         {change("", std::nullopt, ChangeKind::Modified)}},
        {"rename without a following record has no original path",
         z({"2 R. N... 1 1 1 a a R90 b.txt"}),
         0,
         0,
         std::nullopt,
         std::nullopt,
         {change("b.txt", ChangeKind::Renamed, std::nullopt)}},
        {"unknown headers and records are skipped",
         z({"# stash 3", "x what", "#nospace"}),
         0,
         0,
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        RepoStatus st = status::parse(c.out);
        EXPECT_EQ(st.ahead, c.ahead) << c.name;
        EXPECT_EQ(st.behind, c.behind) << c.name;
        EXPECT_EQ(st.head, c.head) << c.name;
        EXPECT_EQ(st.branch, c.branch) << c.name;
        EXPECT_EQ(st.files, c.files) << c.name;
    }
}

TEST(StatusParse, SyncFollowsUpstreamAndCounts) {
    // Without an upstream the counts do not matter: 3 and 1 would otherwise be Diverged.
    EXPECT_EQ(status::sync_of(std::nullopt, 3, 1), SyncState::NoUpstream);
    EXPECT_EQ(status::sync_of("o/m", 0, 0), SyncState::UpToDate);
    EXPECT_EQ(status::sync_of("o/m", 1, 0), SyncState::Ahead);
    EXPECT_EQ(status::sync_of("o/m", 0, 1), SyncState::Behind);
    EXPECT_EQ(status::sync_of("o/m", 1, 1), SyncState::Diverged);
}

TEST(StatusJson, KeysAndNulls) {
    // An absent origPath leaves its key out, while an absent staged or unstaged is written as
    // null. The whole text is compared, so key order counts too.
    std::string plain = written(change("a.txt", std::nullopt, ChangeKind::Modified));
    EXPECT_EQ(plain, R"({"conflicted":false,"path":"a.txt","staged":null,"unstaged":"modified"})");
    std::string renamed = written(change("b", ChangeKind::Renamed, ChangeKind::TypeChanged, "a"));
    EXPECT_EQ(renamed, R"({"conflicted":false,"origPath":"a","path":"b","staged":"renamed",)"
                       R"("unstaged":"typeChanged"})");

    // Only branch and state are set, so the other values in the text are the defaults of a fresh
    // RepoStatus.
    RepoStatus st;
    st.branch = "main";
    st.state = RepoState::Merging;
    EXPECT_EQ(written(st), R"({"ahead":0,"behind":0,"branch":"main","files":[],"head":null,)"
                           R"("state":"merging","sync":"noUpstream","upstream":null})");
    EXPECT_EQ(json(ChangeKind::Copied), "copied");
    EXPECT_EQ(json(ChangeKind::Untracked), "untracked");
    EXPECT_EQ(json(ChangeKind::Conflicted), "conflicted");
    EXPECT_EQ(json(SyncState::UpToDate), "upToDate");
}

TEST(Status, NewRepositoryWithoutCommits) {
    TempDir dir;
    init_repo(dir.path());
    write_file(dir / "a.txt", "a\n");
    RepoStatus st = status_of(dir.path());
    // With no commit yet there is no id for head, though HEAD already names the branch that the
    // first commit will create.
    EXPECT_FALSE(st.head);
    EXPECT_EQ(st.branch.value_or(""), "main");
    EXPECT_FALSE(st.upstream);
    EXPECT_EQ(st.ahead, 0u);
    EXPECT_EQ(st.sync, SyncState::NoUpstream);
    EXPECT_EQ(st.state, RepoState::Clean);
    EXPECT_EQ(st.files,
              std::vector<FileChange>{change("a.txt", std::nullopt, ChangeKind::Untracked)});
}

TEST(Status, EveryKindOfChangeInARealRepository) {
    TempDir dir;
    const fs::path r = dir.path();
    init_repo(r);
    commit_files(r,
                 {{"keep.txt", "k\n"},
                  {"old name.txt", "rename me, long enough to be found\n"},
                  {"gone.txt", "g\n"},
                  {"link-me.txt", "l\n"}},
                 "base");
    // Staged as new, then changed again in the working tree.
    write_file(r / "new.txt", "n\n");
    // The index keeps "n\n" while the next write changes the file, which gives one entry with both
    // sides set.
    git_ok(r, {"add", "new.txt"});
    write_file(r / "new.txt", "n2\n");
    // Only in the working tree.
    write_file(r / "keep.txt", "k2\n");
    // A staged rename whose both names hold blanks.
    git_ok(r, {"mv", "old name.txt", "nuevo nombre.txt"});
    // Removes the file from the index and the working tree together, so only the staged side shows
    // a change.
    git_ok(r, {"rm", "-q", "gone.txt"});
    // A file turned into a link.
    fs::remove(r / "link-me.txt");
    // The index still records a regular file, so the link shows as a change of type and not of
    // content.
    fs::create_symlink("keep.txt", r / "link-me.txt");
    // Untracked files inside untracked folders, one with a non-ASCII name.
    write_file(r / "carpeta/sub/canción ñ.txt", "c\n");
    write_file(r / "carpeta/b c.txt", "b\n");

    RepoStatus st = status_of(r);
    // The loop below only proves that the expected entries are present; this count rules out extra
    // ones, such as an entry for the folder "carpeta/" itself.
    EXPECT_EQ(st.files.size(), 7u);
    const std::vector<FileChange> expected = {
        change("new.txt", ChangeKind::Added, ChangeKind::Modified),
        change("keep.txt", std::nullopt, ChangeKind::Modified),
        change("nuevo nombre.txt", ChangeKind::Renamed, std::nullopt, "old name.txt"),
        change("gone.txt", ChangeKind::Deleted, std::nullopt),
        change("link-me.txt", std::nullopt, ChangeKind::TypeChanged),
        change("carpeta/sub/canción ñ.txt", std::nullopt, ChangeKind::Untracked),
        change("carpeta/b c.txt", std::nullopt, ChangeKind::Untracked),
    };
    for (const auto& e : expected) {
        const FileChange* got = find(st, e.path);
        // Stops the test before a null pointer is dereferenced on the next line.
        ASSERT_NE(got, nullptr) << e.path;
        EXPECT_EQ(*got, e) << e.path << " " << written(*got);
    }
    // A rename is one entry under its new name, with no separate deletion of the old one.
    EXPECT_EQ(find(st, "old name.txt"), nullptr);
}

TEST(Status, ConflictDuringAMerge) {
    TempDir dir;
    const fs::path r = dir.path();
    init_repo(r);
    commit_files(r, {{"con flicto.txt", "base\n"}}, "base");
    git_ok(r, {"checkout", "-q", "-b", "otra"});
    commit_files(r, {{"con flicto.txt", "otra\n"}}, "otra");
    git_ok(r, {"checkout", "-q", "main"});
    commit_files(r, {{"con flicto.txt", "main\n"}}, "main");
    // Both branches rewrote the same line, so the merge has to stop; git() is used because a
    // failing exit code is expected here.
    EXPECT_NE(git(r, {"merge", "otra"}).exit_code, 0);

    RepoStatus st = status_of(r);
    EXPECT_EQ(st.state, RepoState::Merging);
    ASSERT_EQ(st.files.size(), 1u);
    EXPECT_EQ(st.files[0],
              change("con flicto.txt", std::nullopt, ChangeKind::Conflicted, std::nullopt, true));
    EXPECT_EQ(written(st.files[0]).find("origPath"), std::string::npos);
}

TEST(Status, AheadBehindDetachedAndVanishedUpstream) {
    TempDir dir;
    const fs::path origin = dir / "origin";
    init_repo(origin);
    std::string first = commit_files(origin, {{"a.txt", "1\n"}}, "uno");
    git_ok(dir.path(), {"clone", "-q", origin.string(), "work"});
    const fs::path work = dir / "work";
    // A clone does not take over its origin's local configuration, so signing is switched off here
    // before committing.
    git_ok(work, {"config", "commit.gpgsign", "false"});

    commit_files(origin, {{"b.txt", "remote\n"}}, "remoto");
    commit_files(work, {{"c.txt", "1\n"}}, "local uno");
    commit_files(work, {{"c.txt", "2\n"}}, "local dos");
    // Status compares with the local copy origin/main, which stays at the first commit until this
    // fetch; without it, behind would be 0 instead of 1.
    git_ok(work, {"fetch", "-q"});
    RepoStatus st = status_of(work);
    EXPECT_EQ(st.branch.value_or(""), "main");
    EXPECT_EQ(st.upstream.value_or(""), "origin/main");
    EXPECT_EQ(st.ahead, 2u);
    EXPECT_EQ(st.behind, 1u);
    EXPECT_EQ(st.sync, SyncState::Diverged);

    // An upstream that no longer exists gives no counts.
    git_ok(work, {"checkout", "-q", "-b", "tema"});
    // The upstream is set through raw configuration because the origin has no branch "tema" to
    // track.
    git_ok(work, {"config", "branch.tema.remote", "origin"});
    git_ok(work, {"config", "branch.tema.merge", "refs/heads/tema"});
    st = status_of(work);
    EXPECT_EQ(st.upstream.value_or(""), "origin/tema");
    EXPECT_EQ(st.ahead, 0u);
    EXPECT_EQ(st.behind, 0u);
    // An upstream name with both counts at 0 reads as UpToDate, so this state alone does not prove
    // that the upstream exists.
    EXPECT_EQ(st.sync, SyncState::UpToDate);

    // A detached HEAD has no branch, hence no upstream, but head still gives the commit checked
    // out.
    git_ok(work, {"checkout", "-q", "--detach", first});
    st = status_of(work);
    EXPECT_FALSE(st.branch);
    EXPECT_EQ(st.head.value_or(""), first);
    EXPECT_EQ(st.sync, SyncState::NoUpstream);
}

TEST(Status, FolderThatStoppedBeingARepository) {
    TempDir dir;
    init_repo(dir.path());
    // Opened while .git still exists, so the error must come from the status call and not from
    // opening.
    auto repo = Repo::open(system_git(), dir.path());
    ASSERT_TRUE(repo);
    fs::remove_all(dir / ".git");
    auto st = status::status(*repo);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::NotARepository);
}
