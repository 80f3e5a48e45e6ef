/*
 * Exercises branch listing, merging and the check made before a switch, mostly against real
 * repositories built in a temporary folder. The listing is tested twice: parse_ref_line on
 * hand-made lines, then branch::list on a clone whose upstreams have moved. The merge tests sort
 * outcomes into results and errors: a conflict is a result that leaves the repository merging,
 * while a missing branch or a file in the way is an error. The switch tests place ignored content
 * where the target commit would write and expect a refusal that names it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/git/branch.h"
#include "core/git/merge.h"
#include "support/merge_fixture.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::core::testing::diverged_with_conflict;
using lumvane::testing::opened_repo;

namespace {

// Joins fields with 0x1f, the separator parse_ref_line splits on. None goes before the first
// field, so seven fields give six separators.
std::string line(std::vector<std::string> fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\x1f" : "") + fields[i];
    return out;
}

std::string rev(const std::filesystem::path& dir, const std::string& r) {
    return git_line(dir, {"rev-parse", r});
}

}  // namespace

TEST(BranchList, ReadsOneRefLine) {
    struct Case {
        std::string input;
        bool skipped;
        std::string name{};
        bool remote{};
        uint32_t ahead{}, behind{};
        bool gone{};
        int64_t date{};
    };
    // Numbers that cannot be read become 0 without losing the branch: 4294967296 is one more than
    // uint32_t can hold, so ahead is 0, and the date "abc" is 0 too. A line is skipped when it has
    // fewer than seven fields or is the remote's HEAD; an eighth field is ignored.
    const Case cases[] = {
        {line({"refs/heads/main", "*", "abc", "origin/main", "[ahead 3, behind 12]", "s", "17"}),
         false, "main", false, 3, 12, false, 17},
        {line({"refs/heads/x", " ", "abc", "origin/x", "[behind 4]", "s", "+20"}), false, "x",
         false, 0, 4, false, 20},
        {line({"refs/heads/x", " ", "abc", "origin/x", "[gone]", "s", "-5"}), false, "x", false, 0,
         0, true, -5},
        {line({"refs/heads/x", " ", "abc", "o/x", "[ahead 4294967296]", "s", "abc"}), false, "x",
         false, 0, 0, false, 0},
        {line({"refs/heads/x", " ", "abc", "", "", "s", ""}), false, "x", false, 0, 0, false, 0},
        {line({"refs/remotes/origin/feat/a", " ", "abc", "", "", "s", "1", "extra"}), false,
         "origin/feat/a", true, 0, 0, false, 1},
        {line({"refs/remotes/origin/HEAD", " ", "abc", "", "", "s", "1"}), true},
        {line({"refs/heads/short", " ", "abc", "", "", "s"}), true},
    };
    for (const auto& c : cases) {
        auto b = branch::parse_ref_line(c.input);
        ASSERT_EQ(!b, c.skipped) << c.input;
        // A skipped line has no branch to look at, and the assertion above has already confirmed
        // that the skip was expected.
        if (!b) continue;
        EXPECT_EQ(b->name, c.name);
        EXPECT_EQ(b->remote, c.remote);
        EXPECT_EQ(b->ahead, c.ahead) << c.input;
        EXPECT_EQ(b->behind, c.behind) << c.input;
        EXPECT_EQ(b->upstream_gone, c.gone);
        EXPECT_EQ(b->date, c.date) << c.input;
    }
}

TEST(BranchList, LocalAndRemoteBranchesOfAClone) {
    TempDir dir;
    init_repo(dir / "origin");
    std::string first = commit_files(dir / "origin", {{"a.txt", "a\n"}}, "primero");
    // Must exist in the origin before the clone, which is what gives the clone an origin/gone-soon
    // to track.
    git_ok(dir / "origin", {"branch", "gone-soon"});
    git_ok(dir.path(), {"clone", "-q", (dir / "origin").string(), "clone"});
    auto c = dir / "clone";
    git_ok(c, {"config", "user.name", "Ana Prueba"});
    git_ok(c, {"config", "user.email", "ana@example.com"});
    git_ok(c, {"checkout", "-q", "-b", "gone-soon", "--track", "origin/gone-soon"});
    git_ok(c, {"checkout", "-q", "main"});
    commit_files(c, {{"b.txt", "b\n"}}, "local");
    // Started from the local main, so it gets no upstream and stands for a branch that was never
    // published.
    git_ok(c, {"branch", "solo"});
    // Deleting the branch in the origin and then fetching with --prune removes origin/gone-soon
    // from the clone. The local branch keeps its upstream setting, which now points at nothing,
    // and that is the state reported as gone.
    git_ok(dir / "origin", {"branch", "-D", "gone-soon"});
    git_ok(c, {"fetch", "-q", "--prune"});

    auto list = branch::list(opened_repo(c));
    ASSERT_TRUE(list) << list.error().debug();
    std::vector<std::string> names;
    for (const auto& b : *list) names.push_back(b.name);
    // Local branches come first and remote ones after them, each group by name. A clone also has
    // origin/HEAD, which must not show up as a branch.
    EXPECT_EQ(names, (std::vector<std::string>{"gone-soon", "main", "solo", "origin/main"}));
    const Branch& gone = (*list)[0];
    EXPECT_EQ(gone.upstream.value_or(""), "origin/gone-soon");
    EXPECT_TRUE(gone.upstream_gone);
    // With the upstream gone there is nothing to count against, so both counts stay 0.
    EXPECT_EQ(gone.ahead + gone.behind, 0u);
    const Branch& main = (*list)[1];
    EXPECT_TRUE(main.current);
    // Only the commit "local" was made after the clone, so main is one ahead of origin/main.
    EXPECT_EQ(main.ahead, 1u);
    EXPECT_EQ(main.subject, "local");
    // An exact date can be expected because the fixture's commits carry a fixed one; the remote
    // branch below has the same date although its commit is another.
    EXPECT_EQ(main.date, 1704164645);
    const Branch& solo = (*list)[2];
    EXPECT_FALSE(solo.upstream);
    EXPECT_FALSE(solo.current);
    const Branch& remote = (*list)[3];
    EXPECT_TRUE(remote.remote);
    EXPECT_EQ(remote.sha, first);

    lumvane::base::json j = remote;
    // A missing upstream is written as null rather than left out, and the remote name keeps its
    // origin/ prefix.
    EXPECT_EQ(j.dump(),
              "{\"ahead\":0,\"behind\":0,\"current\":false,\"date\":1704164645,\"name\":\"origin/"
              "main\",\"remote\":true,\"sha\":\"" +
                  first + "\",\"subject\":\"primero\",\"upstream\":null,\"upstreamGone\":false}");

    // With HEAD on a commit instead of a branch, no entry may be marked current, not even main,
    // which points at that same commit.
    git_ok(c, {"checkout", "-q", "--detach"});
    // A local: a range over `*branch::list(...)` would read the list after its result is gone.
    const auto detached = *branch::list(opened_repo(c));
    for (const auto& b : detached) EXPECT_FALSE(b.current) << b.name;
}

TEST(BranchList, NoCommitsNoBranches) {
    TempDir dir;
    init_repo(dir.path());
    auto list = branch::list(opened_repo(dir.path()));
    // A new repository has a branch name but no ref behind it yet, so the list is empty and not an
    // error.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

// The three merges run in order on one repository, and each depends on where the one before left
// main. The first moves main from "uno" to "dos". After that "old" is an ancestor of main and has
// nothing to bring, while "ahead" is the very commit main is on.
TEST(Merge, FastForwardUpToDateAndSameCommit) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "1\n"}}, "uno");
    git_ok(dir.path(), {"branch", "old"});
    git_ok(dir.path(), {"checkout", "-q", "-b", "ahead"});
    std::string tip = commit_files(dir.path(), {{"a.txt", "2\n"}}, "dos");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    auto repo = opened_repo(dir.path());

    auto ff = branch::merge(repo, "ahead");
    ASSERT_TRUE(ff) << ff.error().debug();
    EXPECT_TRUE(ff->fast_forward);
    EXPECT_TRUE(ff->conflicts.empty());
    EXPECT_EQ(ff->head.value_or(""), tip);

    auto behind = branch::merge(repo, "old");
    ASSERT_TRUE(behind);
    // Nothing moved, so this is not a fast forward, yet head is still filled in with the unchanged
    // tip.
    EXPECT_FALSE(behind->fast_forward);
    EXPECT_EQ(behind->head.value_or(""), tip);

    auto same = branch::merge(repo, "ahead");
    ASSERT_TRUE(same);
    // Merging the commit HEAD is already on does count as a fast forward, unlike merging an older
    // one.
    EXPECT_TRUE(same->fast_forward);
}

TEST(Merge, DivergedWithoutConflictsMakesAMergeCommit) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "1\n"}}, "uno");
    git_ok(dir.path(), {"checkout", "-q", "-b", "feature"});
    std::string feature = commit_files(dir.path(), {{"f.txt", "f\n"}}, "f");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    std::string main = commit_files(dir.path(), {{"m.txt", "m\n"}}, "m");

    auto r = branch::merge(opened_repo(dir.path()), "feature");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_FALSE(r->fast_forward);
    EXPECT_EQ(r->head.value_or(""), rev(dir.path(), "HEAD"));
    // %P lists the parents in order: the branch merged into must come first and the merged branch
    // second, since first-parent history relies on it.
    EXPECT_EQ(git_ok(dir.path(), {"log", "-1", "--format=%s%n%P"}),
              "Merge feature\n" + main + " " + feature + "\n");
}

// The merge stops halfway, but the call succeeds and names the files in conflict. HEAD has not
// moved, so head is the commit from before.
TEST(Merge, ConflictsAreAResult) {
    TempDir dir;
    diverged_with_conflict(dir.path());
    std::string before = rev(dir.path(), "HEAD");
    auto repo = opened_repo(dir.path());
    auto r = branch::merge(repo, "feature");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_FALSE(r->fast_forward);
    EXPECT_EQ(r->conflicts, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(r->head.value_or(""), before);
    // The handle was opened before the merge and still sees the new state, so the state is not
    // fixed when the repository is opened.
    EXPECT_EQ(repo.state(), RepoState::Merging);
    lumvane::base::json j = *r;
    EXPECT_EQ(j.dump(),
              "{\"conflicts\":[\"a.txt\"],\"fastForward\":false,\"head\":\"" + before + "\"}");
}

TEST(Merge, RefusalsAreErrors) {
    TempDir dir;
    diverged_with_conflict(dir.path());
    auto repo = opened_repo(dir.path());
    auto missing = branch::merge(repo, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No existe «nope».");
    // An unknown name must be refused without leaving a merge under way, because the next merge
    // uses the same repository.
    EXPECT_EQ(repo.state(), RepoState::Clean);

    // git stops with status 1 and no conflict: an untracked file is in the way.
    write_file(dir / "new.txt", "mío\n");
    auto blocked = branch::merge(repo, "feature");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, ErrorCode::DirtyWorktree);
    // The file nobody added keeps its own bytes instead of those from the branch.
    EXPECT_EQ(read_file(dir / "new.txt"), "mío\n");
}

// git replaces ignored files, and clears ignored folders, when it moves the
// working folder; what nobody committed must stop the move instead.
TEST(SwitchGuard, IgnoredContentWhereTheTargetWritesStopsTheSwitch) {
    // Builds two branches that disagree about paths. On "other", tree is a file instead of a
    // folder, and .env, build and cache/data are tracked although main's .gitignore ignores those
    // names. Back on main, such content would be ignored and so easy to overlook, but the switch
    // would still write over it.
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{".gitignore", ".env\nbuild\ncache\n"}, {"tree/x.txt", "x\n"}},
                 "base");
    git_ok(dir.path(), {"checkout", "-q", "-b", "other"});
    git_ok(dir.path(), {"rm", "-q", "-r", "tree"});
    write_file(dir / "tree", "ahora un archivo\n");
    write_file(dir / ".env", "del repositorio\n");
    write_file(dir / "build", "archivo\n");
    write_file(dir / "cache/data", "carpeta\n");
    // -f is needed because .gitignore covers .env, build and cache; without it git add refuses
    // them.
    git_ok(dir.path(), {"add", "-f", "tree", ".env", "build", "cache/data"});
    git_ok(dir.path(), {"commit", "-q", "-m", "other"});
    const std::string other = rev(dir.path(), "other");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    auto repo = opened_repo(dir.path());

    // A folder of tracked files that the target turns into a file is git's
    // own business: nothing untracked stands in the way.
    ASSERT_TRUE(branch::check_switch(repo, other));
    // Switching to the commit already checked out changes no path, so nothing can stand in the
    // way.
    EXPECT_TRUE(branch::check_switch(repo, rev(dir.path(), "HEAD")));

    struct Case {
        const char* what;
        std::function<void()> arrange;
        // The path the error must name. For a folder in the way it is the file inside,
        // build/notas.txt and not build.
        std::string found;
    };
    const Case cases[] = {
        {"an ignored file at a path the target adds", [&] { write_file(dir / ".env", "mío\n"); },
         ".env"},
        {"an ignored folder with content where the target has a file",
         [&] { write_file(dir / "build/notas.txt", "mío\n"); }, "build/notas.txt"},
        {"an ignored file where the target has a folder",
         [&] { write_file(dir / "cache", "mío\n"); }, "cache"},
        {"an ignored file inside a tracked folder the target replaces",
         [&] { write_file(dir / "tree/.env", "mío\n"); }, "tree/.env"},
    };
    for (const auto& c : cases) {
        // Removes just the ignored files and folders (-X), so what the previous case left cannot
        // be the reason for this refusal. Tracked files stay as they are.
        git_ok(dir.path(), {"clean", "-q", "-fdX"});
        c.arrange();
        auto r = branch::check_switch(repo, other);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, ErrorCode::DirtyWorktree) << c.what;
        // The detail holds one path per line with a closing newline, and here exactly one path, so
        // tracked files such as tree/x.txt are not reported.
        EXPECT_EQ(r.error().detail.value_or(""), c.found + "\n") << c.what;
    }
}
