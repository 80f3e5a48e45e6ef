/*
 * Exercises branch.create, branch.checkout and branch.list through the agent against real
 * repositories. Each test gets a new repository with one commit, registered with the agent so that
 * requests can name it by id. Requests go through env.call; the result is compared as text by
 * outcome, and git itself is then asked what really changed. Remote branches are made by writing
 * refs directly, so no test needs a network.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane_agent::testing::outcome;
using lumvane_agent::testing::RepoAgent;

namespace {

class BranchRequests : public ::testing::Test {
  protected:
    // The order matters: the repository must exist and have its commit before env.add registers
    // it, and the id from that call is what with() puts in each request. The hash in first serves
    // as the target for made-up refs.
    void SetUp() override {
        repo = env.dir / "proj";
        init_repo(repo);
        first = commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        id = env.add(repo);
    }
    std::string current() {
        return std::string(lumvane::base::trim(git_ok(repo, {"branch", "--show-current"})));
    }
    // Takes its argument by value, so adding the id changes only the copy.
    json with(json extra) {
        extra["repositoryId"] = id;
        return extra;
    }
    RepoAgent env;
    std::filesystem::path repo;
    std::string first, id;
};

}  // namespace

TEST_F(BranchRequests, CreateRefusesBadNamesExistingBranchesAndUnbornHeads) {
    // The expected text is the error's code and message together. Two messages exist for a bad
    // name: "a..b" and "con espacio" also get the hint about forbidden characters, while a leading
    // space, a trailing newline, a leading dash and an empty name get the short form.
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {" lead", "INVALID_PARAMS « lead» no es un nombre de rama válido."},
        {"trail\n", "INVALID_PARAMS «trail\n» no es un nombre de rama válido."},
        {"-x", "INVALID_PARAMS «-x» no es un nombre de rama válido."},
        {"", "INVALID_PARAMS «» no es un nombre de rama válido."},
        {"a..b",
         "INVALID_PARAMS «a..b» no es un nombre de rama válido. Evita espacios, `..`, `~`, `^`, "
         "`:` y `\\`."},
        {"con espacio",
         "INVALID_PARAMS «con espacio» no es un nombre de rama válido. Evita espacios, `..`, `~`, "
         "`^`, `:` y `\\`."},
        {"main", "INVALID_PARAMS Ya existe una rama llamada «main»."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(env.call("branch.create", with({{"name", c.name}}))), c.expected);
    }
    EXPECT_EQ(outcome(env.call("branch.create", with({}))),
              "INVALID_PARAMS Falta el parámetro «name».");

    // A repository without commits has an unborn HEAD. The start point "main" names a branch that
    // does not exist yet, and the expected error is about the missing commit, not about "main".
    auto empty = env.dir / "empty";
    init_repo(empty);
    EXPECT_EQ(outcome(env.call(
                  "branch.create",
                  {{"repositoryId", env.add(empty)}, {"name", "x"}, {"startPoint", "main"}})),
              "INVALID_PARAMS Haz el primer commit antes de crear ramas.");
}

TEST_F(BranchRequests, CreateSwitchesUnlessToldNot) {
    EXPECT_EQ(outcome(env.call("branch.create", with({{"name", "stay"}, {"checkout", false}}))),
              "ok");
    // The branch was made but HEAD stayed on main.
    EXPECT_EQ(current(), "main");
    // Only the JSON value false turns the switch off.
    EXPECT_EQ(outcome(env.call("branch.create", with({{"name", "go"}, {"checkout", "no"}}))), "ok");
    EXPECT_EQ(current(), "go");
    // Here the name is fine and the start point is not, so the error is NOT_FOUND and not
    // INVALID_PARAMS.
    EXPECT_EQ(outcome(env.call("branch.create", with({{"name", "x"}, {"startPoint", "nope"}}))),
              "NOT_FOUND No existe «nope».");
}

TEST_F(BranchRequests, CreateFromARemoteBranchGetsNoUpstream) {
    // Writes the remote-tracking ref by hand, pointing at the only commit; nothing is fetched.
    git_ok(repo, {"update-ref", "refs/remotes/origin/main", first});
    ASSERT_EQ(outcome(env.call("branch.create",
                               with({{"name", "copia"}, {"startPoint", "origin/main"}}))),
              "ok");
    EXPECT_EQ(current(), "copia");
    // git fails to resolve @{upstream} when the branch has none, so a non-zero exit is the proof.
    // That is why this calls git and not git_ok.
    EXPECT_NE(git(repo, {"rev-parse", "--abbrev-ref", "copia@{upstream}"}).exit_code, 0);
}

TEST_F(BranchRequests, CheckoutLocalRemoteAndMissing) {
    // Adding the remote gives origin its fetch refspec, which git needs to set up tracking for the
    // branch checked out below. The folder is never contacted.
    git_ok(repo, {"remote", "add", "origin", (env.dir / "elsewhere").string()});
    git_ok(repo, {"branch", "feat/x"});
    git_ok(repo, {"update-ref", "refs/remotes/origin/feat/x", first});
    git_ok(repo, {"update-ref", "refs/remotes/origin/team/deep/y", first});
    git_ok(repo, {"update-ref", "refs/remotes/origin/main", first});

    // A local name wins over a remote-tracking one.
    git_ok(repo, {"update-ref", "refs/remotes/feat/x", first});
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "feat/x"}}))), "ok");
    EXPECT_EQ(current(), "feat/x");

    // Only the remote's name is dropped: origin/team/deep/y becomes the local branch team/deep/y,
    // slashes kept, with the remote branch as its upstream.
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "origin/team/deep/y"}}))), "ok");
    EXPECT_EQ(current(), "team/deep/y");
    EXPECT_EQ(
        lumvane::base::trim(git_ok(repo, {"rev-parse", "--abbrev-ref", "team/deep/y@{upstream}"})),
        "origin/team/deep/y");

    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "origin/main"}}))),
              "INVALID_PARAMS Ya existe la rama local «main». Cámbiate a ella.");
    // The refused request must leave the current branch as the previous step set it.
    EXPECT_EQ(current(), "team/deep/y");
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "nada"}}))),
              "NOT_FOUND No existe la rama «nada».");
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "a..b"}}))),
              "INVALID_PARAMS Referencia no válida: «a..b».");
}

// The branches disagree on a.txt and the working copy holds a third, uncommitted text, so
// switching would overwrite it. The test wants git's refusal reported as DirtyWorktree and the
// unsaved text still in the file.
TEST_F(BranchRequests, CheckoutLeavesBlockingChangesToGit) {
    git_ok(repo, {"checkout", "-q", "-b", "other"});
    commit_files(repo, {{"a.txt", "otra\n"}}, "otra");
    git_ok(repo, {"checkout", "-q", "main"});
    write_file(repo / "a.txt", "sin guardar\n");
    auto r = env.call("branch.checkout", with({{"name", "other"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lumvane_core::ErrorCode::DirtyWorktree);
    EXPECT_EQ(read_file(repo / "a.txt"), "sin guardar\n");
}

TEST_F(BranchRequests, ListAnswersTheBranches) {
    auto r = env.call("branch.list", with({}));
    ASSERT_TRUE(r);
    // The fixture has one branch and no remote refs, so exactly one entry is expected, marked as
    // current.
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0]["name"], "main");
    EXPECT_EQ((*r)[0]["current"], true);
}
