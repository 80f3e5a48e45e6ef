/*
 * Sends stage and unstage requests to the engine and checks both its answer and what git then
 * finds in the index. Each test prepares files in the fixture's repository, reduces the answer to
 * one text with outcome, and compares the porcelain status, so a request that answers well but
 * touches the wrong entries still fails.
 */
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;

namespace {

class StagingRequests : public RepoRequests {
  protected:
    std::string index_state() { return git_ok(repo, {"status", "--porcelain"}); }
};

}  // namespace

// The number given as paths would be refused as a list; with all set to true it must not matter.
TEST_F(StagingRequests, StageAllNeverReadsPaths) {
    commit_files(repo, {{"mod.txt", "1\n"}, {"del.txt", "d\n"}}, "uno");
    write_file(repo / "mod.txt", "2\n");
    write_file(repo / "new.txt", "n\n");
    std::filesystem::remove(repo / "del.txt");
    EXPECT_EQ(
        outcome(env.call("changes.stage", {{"repositoryId", id}, {"all", true}, {"paths", 5}})),
        "ok");
    EXPECT_EQ(index_state(), "D  del.txt\nM  mod.txt\nA  new.txt\n");
}

TEST_F(StagingRequests, StageGivenPathsOrRefuse) {
    write_file(repo / "a.txt", "a\n");
    write_file(repo / "b c.txt", "b\n");
    struct Case {
        json params;
        std::string expected;
    };
    // The rows share one repository, so a refused row that staged anything would show in the
    // status checked after the loop.
    const Case cases[] = {
        {{{"all", "yes"}}, "INVALID_PARAMS «paths» debe ser una lista de textos."},
        {{{"paths", json::array()}}, "INVALID_PARAMS No se ha indicado ningún archivo."},
        {{{"paths", {"a.txt", "../x"}}}, "INVALID_PARAMS Ruta no válida: «../x»."},
        {{{"paths", {"b c.txt"}}}, "ok"},
    };
    for (auto c : cases) {
        c.params["repositoryId"] = id;
        EXPECT_EQ(outcome(env.call("changes.stage", c.params)), c.expected) << c.params.dump();
    }
    // a.txt is still untracked although the third row named it: one invalid path refuses the whole
    // request.
    EXPECT_EQ(index_state(), "A  \"b c.txt\"\n?? a.txt\n");
}

TEST_F(StagingRequests, UnstageWithAndWithoutCommits) {
    write_file(repo / "new.txt", "n\n");
    git_ok(repo, {"add", "new.txt"});
    EXPECT_EQ(outcome(env.call("changes.unstage", {{"repositoryId", id}, {"paths", {"new.txt"}}})),
              "ok");
    EXPECT_EQ(index_state(), "?? new.txt\n");

    // With a commit to go back to, unstaging restores the committed entry instead of dropping it,
    // so the file ends as modified, not untracked.
    commit_files(repo, {{"new.txt", "1\n"}}, "uno");
    write_file(repo / "new.txt", "2\n");
    git_ok(repo, {"add", "new.txt"});
    EXPECT_EQ(outcome(env.call("changes.unstage", {{"repositoryId", id}, {"paths", {"new.txt"}}})),
              "ok");
    EXPECT_EQ(index_state(), " M new.txt\n");
    EXPECT_EQ(outcome(env.call("changes.unstage", {{"repositoryId", id}, {"paths", {1}}})),
              "INVALID_PARAMS «paths» debe ser una lista de textos.");
}

// Read as git patterns, "a*" would also stage ab, and ":(top)x" would look for a file named x.
TEST_F(StagingRequests, PatternCharactersInNamesAreLiteral) {
    write_file(repo / "a*", "1\n");
    write_file(repo / "ab", "2\n");
    write_file(repo / ":(top)x", "3\n");
    EXPECT_EQ(outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a*"}}})), "ok");
    EXPECT_EQ(outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {":(top)x"}}})),
              "ok");
    EXPECT_EQ(index_state(), "A  :(top)x\nA  a*\n?? ab\n");
}

// Without a commit, unstaging drops the index entry even when the file was
// edited after it was staged: only the index changes, the edit stays.
TEST_F(StagingRequests, UnstageANewFileEditedAfterStagingWithoutCommits) {
    write_file(repo / "nuevo.txt", "preparado\n");
    git_ok(repo, {"add", "nuevo.txt"});
    write_file(repo / "nuevo.txt", "editado\n");
    EXPECT_EQ(outcome(env.call("changes.unstage", with({{"paths", {"nuevo.txt"}}}))), "ok");
    EXPECT_EQ(index_state(), "?? nuevo.txt\n");
    EXPECT_EQ(read_file(repo / "nuevo.txt"), "editado\n");
}
