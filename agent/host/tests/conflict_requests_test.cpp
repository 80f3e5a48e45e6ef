/*
 * Exercises the conflict requests (list, versions, resolve, complete, abort) on real merges that
 * git has stopped. The fixture leaves each of its tests in the same stopped merge; a test then
 * resolves paths through resolve() and checks three places that must agree: the working file,
 * git's index and the list of remaining conflicts. Completing is possible once that list is empty,
 * while aborting needs only a merge in progress. Other tests put links, pipes or a failing write
 * at the path, and two build their own repositories for binary files and symbolic links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "repo_agent.h"
#include "testing/file_size_limit.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoAgent;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// Offers two kinds of conflict at once: "a.txt" has a text on both sides, while "gone.txt" has no
// version on their side, so taking that side means deleting it.
class ConflictRequests : public RepoRequests {
  protected:
    // main and feature both changed "a.txt"; feature deleted "gone.txt",
    // which main changed; the merge of feature into main has stopped.
    void SetUp() override {
        RepoRequests::SetUp();
        commit_files(repo, {{"a.txt", "uno\ndos\n"}, {"gone.txt", "g\n"}}, "base");
        git_ok(repo, {"checkout", "-q", "-b", "feature"});
        // The deletion is only staged here; the commit that follows takes it in together with the
        // change to "a.txt".
        git_ok(repo, {"rm", "-q", "gone.txt"});
        commit_files(repo, {{"a.txt", "uno\nfeature\n"}}, "feature");
        git_ok(repo, {"checkout", "-q", "main"});
        commit_files(repo, {{"a.txt", "uno\nmain\n"}, {"gone.txt", "cambiado\n"}}, "main");
        // git merge exits with 1 when it stops at conflicts, which is the state the tests need.
        EXPECT_EQ(git(repo, {"merge", "--no-edit", "feature"}).exit_code, 1);
    }
    // The resolution is an object with a "strategy" and, for the strategy "content", the new text
    // under "content".
    lumvane::host::Result<json> resolve(const std::string& path, json resolution) {
        return env.call("conflict.resolve", with({{"path", path}, {"resolution", resolution}}));
    }
    // Takes the value without looking for an error, so use it only where listing has to succeed.
    json conflicted() { return *env.call("conflict.list", with({})); }
};

}  // namespace

TEST_F(ConflictRequests, ListAndVersions) {
    EXPECT_EQ(conflicted(), json({"a.txt", "gone.txt"}));
    auto v = env.call("conflict.versions", with({{"path", "a.txt"}}));
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["theirs"], "uno\nfeature\n");
    // The shared line "uno" forms segment 0, so the second line, where the sides differ, is
    // segment 1.
    EXPECT_EQ((*v)["segments"][1]["kind"], "conflict");
    EXPECT_EQ(outcome(env.call("conflict.versions", with({}))),
              "INVALID_PARAMS Falta el parámetro «path».");
}

TEST_F(ConflictRequests, ResolveBySideContentOrWorkingFile) {
    struct Case {
        json resolution;
        std::string expected_file;
    };
    const Case cases[] = {
        {{{"strategy", "ours"}}, "uno\nmain\n"},
        {{{"strategy", "theirs"}}, "uno\nfeature\n"},
        {{{"strategy", "content"}, {"content", "uno\nlos dos\n"}}, "uno\nlos dos\n"},
    };
    for (const auto& c : cases) {
        // Each round leaves "a.txt" resolved. checkout -m builds the conflict again, in the index
        // as well as in the file, so every case starts from the same state.
        git_ok(repo, {"checkout", "-q", "-m", "--", "a.txt"});
        ASSERT_EQ(outcome(resolve("a.txt", c.resolution)), "ok") << c.resolution.dump();
        EXPECT_EQ(read_file(repo / "a.txt"), c.expected_file);
        EXPECT_EQ(conflicted(), json({"gone.txt"}));
        // A second resolve finds nothing left to do and says so, rather than writing the file
        // again.
        EXPECT_EQ(outcome(resolve("a.txt", c.resolution)),
                  "NOT_FOUND «a.txt» no tiene conflictos.");
    }
    git_ok(repo, {"checkout", "-q", "-m", "--", "a.txt"});
    write_file(repo / "a.txt", "editado a mano\n");
    EXPECT_EQ(outcome(resolve("a.txt", {{"strategy", "worktree"}})), "ok");
    // ":a.txt" names the staged version, so this shows that the hand edit reached the index and
    // was not merely left on disk.
    EXPECT_EQ(git_ok(repo, {"show", ":a.txt"}), "editado a mano\n");
}

TEST_F(ConflictRequests, LeftoverMarkersAreRefusedAndNothingIsWritten) {
    std::string before = read_file(repo / "a.txt");
    // One kind of marker is enough to refuse: only the opening one appears here, and only the
    // closing one in the working file below.
    EXPECT_EQ(
        outcome(resolve("a.txt", {{"strategy", "content"}, {"content", "x\n<<<<<<< HEAD\ny\n"}})),
        "INVALID_PARAMS El contenido aún tiene marcadores de conflicto (<<<<<<< / >>>>>>>).");
    EXPECT_EQ(read_file(repo / "a.txt"), before);

    write_file(repo / "a.txt", "casi\n>>>>>>> feature\n");
    EXPECT_EQ(outcome(resolve("a.txt", {{"strategy", "worktree"}})),
              "INVALID_PARAMS «a.txt» aún tiene marcadores de conflicto (<<<<<<< / >>>>>>>).");
    // A refusal must leave the path unresolved too; staging it would have dropped "a.txt" from
    // this list.
    EXPECT_EQ(conflicted(), json({"a.txt", "gone.txt"}));
}

TEST_F(ConflictRequests, DeletionsByTakingAMissingSideOrAnAbsentFile) {
    // Their side deleted this file, so taking it removes both the working file and the index
    // entry.
    ASSERT_EQ(outcome(resolve("gone.txt", {{"strategy", "theirs"}})), "ok");
    EXPECT_FALSE(fs::exists(repo / "gone.txt"));
    EXPECT_EQ(git_ok(repo, {"ls-files", "gone.txt"}), "");

    git_ok(repo, {"checkout", "-q", "-m", "--", "a.txt"});
    fs::remove(repo / "a.txt");
    // With the strategy "worktree" the state on disk is the answer, and a file that is not there
    // counts as a deletion to stage.
    ASSERT_EQ(outcome(resolve("a.txt", {{"strategy", "worktree"}})), "ok");
    EXPECT_EQ(git_ok(repo, {"ls-files", "a.txt"}), "");
    EXPECT_EQ(conflicted(), json::array());
}

TEST_F(ConflictRequests, BadRequestsAreRefused) {
    // A resolution left out altogether gets the same answer as one that is not valid.
    EXPECT_EQ(outcome(env.call("conflict.resolve", with({{"path", "a.txt"}}))),
              "INVALID_PARAMS Resolución no válida (ours | theirs | content).");
    // The path is judged before any conflict is looked up, hence INVALID_PARAMS here and NOT_FOUND
    // for the well-formed path below.
    EXPECT_EQ(outcome(resolve("../a.txt", {{"strategy", "ours"}})),
              "INVALID_PARAMS Ruta no válida: «../a.txt».");
    EXPECT_EQ(outcome(resolve("b.txt", {{"strategy", "ours"}})),
              "NOT_FOUND «b.txt» no tiene conflictos.");
}

TEST_F(ConflictRequests, ALinkInTheWayIsReplacedNotWrittenThrough) {
    write_file(env.dir / "outside.txt", "fuera\n");
    fs::remove(repo / "a.txt");
    fs::create_symlink(env.dir / "outside.txt", repo / "a.txt");
    ASSERT_EQ(outcome(resolve("a.txt", {{"strategy", "theirs"}})), "ok");
    // Opening "a.txt" for writing would follow the link and overwrite this file; the link itself
    // has to be replaced.
    EXPECT_EQ(read_file(env.dir / "outside.txt"), "fuera\n");
    EXPECT_FALSE(fs::is_symlink(repo / "a.txt"));
    EXPECT_EQ(read_file(repo / "a.txt"), "uno\nfeature\n");
}

TEST_F(ConflictRequests, AFolderLeadingOutsideIsRefused) {
    // A conflicted path below a folder that became a link to elsewhere.
    fs::create_directories(env.dir / "elsewhere");
    // The fixture's merge has to go first, since git does not switch branches in the middle of
    // one.
    git_ok(repo, {"merge", "--abort"});
    git_ok(repo, {"checkout", "-q", "feature"});
    commit_files(repo, {{"sub/c.txt", "feature\n"}}, "sub en feature");
    git_ok(repo, {"checkout", "-q", "main"});
    commit_files(repo, {{"sub/c.txt", "main\n"}}, "sub en main");
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "feature"}).exit_code, 1);
    fs::remove_all(repo / "sub");
    // From here on "sub/c.txt" leads into "elsewhere", although the index still lists it as a
    // conflicted path of the repository.
    fs::create_symlink(env.dir / "elsewhere", repo / "sub");
    auto r = resolve("sub/c.txt", {{"strategy", "ours"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lumvane::core::ErrorCode::Internal);
    EXPECT_FALSE(fs::exists(env.dir / "elsewhere/c.txt"));
}

// A named pipe never blocks a request: opening one would wait for a writer.
TEST_F(ConflictRequests, ANamedPipeAtThePathIsNoFileToReadOrWrite) {
    fs::remove(repo / "a.txt");
    ASSERT_EQ(::mkfifo((repo / "a.txt").c_str(), 0644), 0);
    auto v = env.call("conflict.versions", with({{"path", "a.txt"}}));
    ASSERT_TRUE(v) << v.error().debug();
    EXPECT_TRUE((*v)["working"].is_null());
    EXPECT_EQ((*v)["segments"], json::array());
    // "worktree" would have to read the pipe and "ours" to write at its path, so both directions
    // are tried.
    for (const char* strategy : {"worktree", "ours"}) {
        auto r = resolve("a.txt", {{"strategy", strategy}});
        ASSERT_FALSE(r) << strategy;
        EXPECT_EQ(r.error().code, lumvane::core::ErrorCode::Internal) << strategy;
    }
    EXPECT_EQ(conflicted(), json({"a.txt", "gone.txt"}));
}

// The result goes to a temporary file renamed over the target: a write that
// fails half way (a full disk) leaves the user's hand edits whole and no
// stray file, and a written file keeps its permission bits.
TEST_F(ConflictRequests, AFailedWriteKeepsTheHandEditedFile) {
    const std::string edited = "uno\nmis cambios a mano\n";
    write_file(repo / "a.txt", edited);
    fs::permissions(repo / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
    // Declared outside the block so that the answer outlives the limit, which must be lifted
    // before the checks and the second resolve.
    lumvane::host::Result<json> r = json();
    {
        FileSizeLimit limit(100 * 1024);
        // 200 KiB against a limit of 100 KiB: the write gets part of the way and then fails with
        // EFBIG, much as on a disk that fills up.
        r = resolve("a.txt", {{"strategy", "content"}, {"content", std::string(200 * 1024, 'x')}});
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(outcome(r),
              "INTERNAL Error de entrada/salida: " + std::generic_category().message(EFBIG));
    EXPECT_EQ(read_file(repo / "a.txt"), edited);
    // --ignored makes a leftover temporary file show up even if an ignore rule covers it. UU is
    // changed on both sides, UD changed by us and deleted by them.
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain", "--ignored"}), "UU a.txt\nUD gone.txt\n");

    ASSERT_TRUE(resolve("a.txt", {{"strategy", "content"}, {"content", "uno\nfinal\n"}}));
    EXPECT_EQ(read_file(repo / "a.txt"), "uno\nfinal\n");
    // The executable bit was added before the failed attempt; a renamed temporary file has it only
    // if the bits were carried over.
    EXPECT_NE(fs::status(repo / "a.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ConflictRequests, CompleteNeedsEveryFileResolved) {
    EXPECT_EQ(outcome(env.call("conflict.complete", with({}))),
              "CONFLICT Quedan 2 archivo(s) con conflictos.");
    ASSERT_EQ(outcome(resolve("a.txt", {{"strategy", "ours"}})), "ok");
    EXPECT_EQ(outcome(env.call("conflict.complete", with({}))),
              "CONFLICT Quedan 1 archivo(s) con conflictos.");
    ASSERT_EQ(outcome(resolve("gone.txt", {{"strategy", "ours"}})), "ok");
    auto done = env.call("conflict.complete", with({}));
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_EQ((*done)["sha"], git_line(repo, {"rev-parse", "HEAD"}));
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%P"}).find(' ') != std::string::npos, true);
    // The commit ended the merge, so completing again and aborting are both refused.
    EXPECT_EQ(outcome(env.call("conflict.complete", with({}))),
              "INVALID_PARAMS No hay ninguna fusión en curso.");
    EXPECT_EQ(outcome(env.call("conflict.abort", with({}))),
              "INVALID_PARAMS No hay ninguna fusión en curso.");
}

TEST_F(ConflictRequests, TheCompletedMergeKeepsGitsMessageWithoutItsCommentLines) {
    // git prepared "Merge branch 'feature'" followed by "# Conflicts:" and the paths.
    ASSERT_NE(read_file(repo / ".git/MERGE_MSG").find("\n# Conflicts:"), std::string::npos);
    ASSERT_EQ(outcome(resolve("a.txt", {{"strategy", "theirs"}})), "ok");
    ASSERT_EQ(outcome(resolve("gone.txt", {{"strategy", "ours"}})), "ok");
    auto done = env.call("conflict.complete", with({}));
    ASSERT_TRUE(done) << done.error().debug();
    // One newline belongs to the message and the other is added by git log.
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%B"}), "Merge branch 'feature'\n\n");
}

TEST_F(ConflictRequests, AbortOnlyAMerge) {
    ASSERT_EQ(outcome(env.call("conflict.abort", with({}))), "ok");
    EXPECT_EQ(read_file(repo / "a.txt"), "uno\nmain\n");
    EXPECT_EQ(conflicted(), json::array());

    // A rebase in progress is not a merge.
    fs::create_directories(repo / ".git/rebase-merge");
    EXPECT_EQ(outcome(env.call("conflict.abort", with({}))),
              "INVALID_PARAMS No hay ninguna fusión en curso.");
    EXPECT_EQ(outcome(env.call("conflict.complete", with({}))),
              "INVALID_PARAMS No hay ninguna fusión en curso.");
}

TEST(BinaryConflict, NoTextsButEitherSideCanBeTaken) {
    RepoAgent env;
    fs::path repo = env.dir / "img";
    init_repo(repo);
    // The lengths are given because the zero byte would otherwise end each string. 6 covers "P",
    // the zero byte and "base"; 8 covers seven written bytes and the literal's own terminator.
    const std::string base("P\0base", 6), mine("P\0main\xff", 8), theirs("P\0feat\x01", 8);
    commit_files(repo, {{"logo.png", base}}, "base");
    git_ok(repo, {"checkout", "-q", "-b", "feature"});
    commit_files(repo, {{"logo.png", theirs}}, "feature");
    git_ok(repo, {"checkout", "-q", "main"});
    commit_files(repo, {{"logo.png", mine}}, "main");
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "feature"}).exit_code, 1);
    std::string id = env.add(repo);

    auto v = env.call("conflict.versions", {{"repositoryId", id}, {"path", "logo.png"}});
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["binary"], true);
    EXPECT_TRUE((*v)["ours"].is_null());
    // There are no texts to compare, so the list of segments is empty rather than absent, as it is
    // for the pipe above.
    EXPECT_EQ((*v)["segments"], json::array());

    ASSERT_EQ(outcome(env.call("conflict.resolve", {{"repositoryId", id},
                                                    {"path", "logo.png"},
                                                    {"resolution", {{"strategy", "theirs"}}}})),
              "ok");
    EXPECT_EQ(read_file(repo / "logo.png"), theirs);
    // Both the file and the staged version must match byte for byte, zero bytes included.
    EXPECT_EQ(git_ok(repo, {"show", ":logo.png"}), theirs);
}

TEST(LinkConflict, TakingASideKeepsALinkALink) {
    RepoAgent env;
    fs::path repo = env.dir / "links";
    init_repo(repo);
    auto link_commit = [&](const std::string& target, const std::string& message) {
        // create_symlink fails if the name is taken, so the old link goes first; on the first call
        // there is nothing to remove, which is no error. The targets need not exist, since git
        // stores only their names.
        fs::remove(repo / "enlace");
        fs::create_symlink(target, repo / "enlace");
        git_ok(repo, {"add", "-A"});
        git_ok(repo, {"commit", "-q", "-m", message});
    };
    link_commit("base.txt", "base");
    git_ok(repo, {"checkout", "-q", "-b", "feature"});
    link_commit("de-feature.txt", "feature");
    git_ok(repo, {"checkout", "-q", "main"});
    link_commit("de-main.txt", "main");
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "feature"}).exit_code, 1);
    std::string id = env.add(repo);

    ASSERT_EQ(outcome(env.call("conflict.resolve", {{"repositoryId", id},
                                                    {"path", "enlace"},
                                                    {"resolution", {{"strategy", "theirs"}}}})),
              "ok");
    ASSERT_TRUE(fs::is_symlink(repo / "enlace"));
    EXPECT_EQ(fs::read_symlink(repo / "enlace"), "de-feature.txt");
    // 120000 is git's mode for a symbolic link; a regular file holding the target's name would be
    // listed as 100644.
    EXPECT_TRUE(git_ok(repo, {"ls-files", "-s", "enlace"}).starts_with("120000 "));
}
