/*
 * Drives the branch requests against real repositories and then asks git itself what happened.
 * Creating and switching are called directly, while deleting and merging first need a preview
 * whose token ties the request to the state the user saw. The tests build remote branches by
 * writing refs by hand, so no server or fetch is involved. Several of them check that a refused
 * request leaves the current branch, the files and the list of branches as they were.
 */
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// Starts each test with one commit on main and keeps its id in `first`, which the tests use as the
// target of handmade remote refs. The base class is set up before the commit is made.
class BranchRequests : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        first = commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    }
    // Gives an empty text when HEAD is detached, so comparing with a name also rules that out.
    std::string current() { return git_line(repo, {"branch", "--show-current"}); }
    std::string first;
};

}  // namespace

TEST_F(BranchRequests, CreateRefusesBadNamesExistingBranchesAndUnbornHeads) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // There are two forms of refusal. Outer whitespace, a leading dash and an empty name get the
    // short message, while names that break git's own rules also get advice on what to avoid.
    // "main" is well formed and fails only because it exists.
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
    // A missing name is a different error from the empty one in the table above.
    EXPECT_EQ(outcome(env.call("branch.create", with({}))),
              "INVALID_PARAMS Falta el parámetro «name».");

    // A repository with no commits has nothing to branch from. The request names a start point,
    // but the answer is about the first commit and not about "main" being unknown.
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
    EXPECT_EQ(current(), "main");
    // Only the JSON value false turns the switch off.
    EXPECT_EQ(outcome(env.call("branch.create", with({{"name", "go"}, {"checkout", "no"}}))), "ok");
    EXPECT_EQ(current(), "go");
    EXPECT_EQ(outcome(env.call("branch.create", with({{"name", "x"}, {"startPoint", "nope"}}))),
              "NOT_FOUND No existe «nope».");
}

TEST_F(BranchRequests, CreateFromARemoteBranchGetsNoUpstream) {
    // Writing the ref by hand is enough to have a remote branch to start from.
    git_ok(repo, {"update-ref", "refs/remotes/origin/main", first});
    ASSERT_EQ(outcome(env.call("branch.create",
                               with({{"name", "copia"}, {"startPoint", "origin/main"}}))),
              "ok");
    EXPECT_EQ(current(), "copia");
    // The command fails when the branch has no upstream, so a nonzero code is the expected result.
    // Starting from a remote branch with `branch.create` must not link the two, unlike checking
    // one out.
    EXPECT_NE(git(repo, {"rev-parse", "--abbrev-ref", "copia@{upstream}"}).exit_code, 0);
}

TEST_F(BranchRequests, CheckoutLocalRemoteAndMissing) {
    // The folder is never created, as nothing is fetched. The remote has to be defined because git
    // uses its fetch rule to match refs/remotes/origin names to an upstream.
    git_ok(repo, {"remote", "add", "origin", (env.dir / "elsewhere").string()});
    git_ok(repo, {"branch", "feat/x"});
    git_ok(repo, {"update-ref", "refs/remotes/origin/feat/x", first});
    git_ok(repo, {"update-ref", "refs/remotes/origin/team/deep/y", first});
    git_ok(repo, {"update-ref", "refs/remotes/origin/main", first});

    // A local name wins over a remote-tracking one.
    git_ok(repo, {"update-ref", "refs/remotes/feat/x", first});
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "feat/x"}}))), "ok");
    EXPECT_EQ(current(), "feat/x");

    // Only the remote's name is removed, so origin/team/deep/y becomes team/deep/y and not y. This
    // way of switching does set the upstream.
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "origin/team/deep/y"}}))), "ok");
    EXPECT_EQ(current(), "team/deep/y");
    EXPECT_EQ(git_line(repo, {"rev-parse", "--abbrev-ref", "team/deep/y@{upstream}"}),
              "origin/team/deep/y");

    // The local main might point elsewhere than the remote one, so the request is refused instead
    // of silently choosing the local branch.
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "origin/main"}}))),
              "INVALID_PARAMS Ya existe la rama local «main». Cámbiate a ella.");
    EXPECT_EQ(current(), "team/deep/y");
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "nada"}}))),
              "NOT_FOUND No existe la rama «nada».");
    // A malformed name is refused as such, where a well-formed unknown one is reported as not
    // found.
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "a..b"}}))),
              "INVALID_PARAMS Referencia no válida: «a..b».");
}

TEST_F(BranchRequests, CheckoutLeavesBlockingChangesToGit) {
    // The branches need different versions of a.txt. With equal ones git would carry the unsaved
    // edit along and let the switch through.
    git_ok(repo, {"checkout", "-q", "-b", "other"});
    commit_files(repo, {{"a.txt", "otra\n"}}, "otra");
    git_ok(repo, {"checkout", "-q", "main"});
    write_file(repo / "a.txt", "sin guardar\n");
    auto r = env.call("branch.checkout", with({{"name", "other"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lumvane::core::ErrorCode::DirtyWorktree);
    EXPECT_EQ(read_file(repo / "a.txt"), "sin guardar\n");
}

// git would replace an ignored file silently when switching; it stays put.
TEST_F(BranchRequests, SwitchingNeverReplacesAnIgnoredFile) {
    commit_files(repo, {{".gitignore", ".env\n"}}, "ignora .env");
    git_ok(repo, {"checkout", "-q", "-b", "with-env"});
    write_file(repo / ".env", "del repositorio\n");
    // Forced because .gitignore lists the file. Once committed it is tracked on this branch but
    // still ignored on main.
    git_ok(repo, {"add", "-f", ".env"});
    git_ok(repo, {"commit", "-q", "-m", "env"});
    git_ok(repo, {"update-ref", "refs/remotes/origin/remote-env", "with-env"});
    // Going back to main removes the tracked .env, so the file written next is a separate, ignored
    // one that git has no copy of.
    git_ok(repo, {"checkout", "-q", "main"});
    write_file(repo / ".env", "MI CLAVE LOCAL\n");

    // Covers the three ways to land on that commit: an existing branch, a remote one, and a new
    // branch started from it.
    const json requests[] = {
        {{"method", "branch.checkout"}, {"params", {{"name", "with-env"}}}},
        {{"method", "branch.checkout"}, {"params", {{"name", "origin/remote-env"}}}},
        {{"method", "branch.create"}, {"params", {{"name", "nueva"}, {"startPoint", "with-env"}}}},
    };
    for (const auto& r : requests) {
        auto answer = env.call(r["method"], with(r["params"]));
        ASSERT_FALSE(answer) << r.dump();
        EXPECT_EQ(answer.error().code, lumvane::core::ErrorCode::DirtyWorktree) << r.dump();
        // The detail names the file in the way, one path to a line.
        EXPECT_EQ(answer.error().detail.value_or(""), ".env\n") << r.dump();
        EXPECT_EQ(read_file(repo / ".env"), "MI CLAVE LOCAL\n") << r.dump();
        EXPECT_EQ(current(), "main") << r.dump();
    }
    // Two of the refused requests would have made a branch. Neither may remain, or a second try
    // would fail because the name exists.
    EXPECT_NE(git(repo, {"rev-parse", "--verify", "-q", "nueva"}).exit_code, 0);
    EXPECT_NE(git(repo, {"rev-parse", "--verify", "-q", "remote-env"}).exit_code, 0);

    // With the file gone the same switch works, so nothing else was blocking it.
    fs::remove(repo / ".env");
    EXPECT_EQ(outcome(env.call("branch.checkout", with({{"name", "with-env"}}))), "ok");
    EXPECT_EQ(read_file(repo / ".env"), "del repositorio\n");
}

TEST_F(BranchRequests, ListAnswersTheBranches) {
    auto r = env.call("branch.list", with({}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0]["name"], "main");
    EXPECT_EQ((*r)[0]["current"], true);
}

TEST_F(BranchRequests, DeleteNeedsAFreshPreview) {
    git_ok(repo, {"checkout", "-q", "-b", "tema"});
    commit_files(repo, {{"t.txt", "t\n"}}, "tema");
    git_ok(repo, {"checkout", "-q", "main"});
    // "tema" has a commit that main lacks, so deleting it would leave that commit on no branch.
    // That is why the preview warns of data loss.
    auto preview = env.call("preview.branchDelete", with({{"name", "tema"}}));
    ASSERT_TRUE(preview);
    EXPECT_EQ((*preview)["dataLoss"], true);
    std::string token = (*preview)["token"];

    // The branch moves after the preview: the token no longer matches.
    git_ok(repo, {"branch", "-f", "tema", "main"});
    EXPECT_EQ(outcome(env.call("branch.delete", with({{"name", "tema"}, {"previewToken", token}}))),
              "STALE_PREVIEW El repositorio ha cambiado desde la previsualización. Revisa de "
              "nuevo la operación.");
    EXPECT_EQ(git(repo, {"rev-parse", "--verify", "-q", "tema"}).exit_code, 0);

    // A new preview of the moved branch gives a token that works.
    token = (*env.call("preview.branchDelete", with({{"name", "tema"}})))["token"];
    EXPECT_EQ(outcome(env.call("branch.delete", with({{"name", "tema"}, {"previewToken", token}}))),
              "ok");
    EXPECT_NE(git(repo, {"rev-parse", "--verify", "-q", "tema"}).exit_code, 0);

    // Previewing the current branch still gives a token, so the refusal comes from the deletion
    // itself and not from a stale preview.
    token = (*env.call("preview.branchDelete", with({{"name", "main"}})))["token"];
    EXPECT_EQ(outcome(env.call("branch.delete", with({{"name", "main"}, {"previewToken", token}}))),
              "INVALID_PARAMS No puedes eliminar la rama en la que estás. Cámbiate a otra "
              "primero.");
}

TEST_F(BranchRequests, MergeFastForwardMergeCommitAndConflicts) {
    // Takes a fresh preview for each merge, as the merge before it has moved main and an older
    // token would no longer match.
    auto merge = [&](const std::string& source) {
        auto p = env.call("preview.merge", with({{"source", source}}));
        EXPECT_TRUE(p);
        return env.call("branch.merge",
                        with({{"source", source}, {"previewToken", (*p)["token"]}}));
    };
    // The three branches start from the same commit. Merged in this order they give a
    // fast-forward, then a real merge as main has moved on, and then a conflict, because "ff" and
    // "clash" both change a.txt.
    git_ok(repo, {"checkout", "-q", "-b", "ff"});
    std::string ff = commit_files(repo, {{"a.txt", "ff\n"}}, "ff");
    git_ok(repo, {"checkout", "-q", "-b", "side", "main"});
    commit_files(repo, {{"side.txt", "s\n"}}, "side");
    git_ok(repo, {"checkout", "-q", "-b", "clash", "main"});
    commit_files(repo, {{"a.txt", "clash\n"}}, "clash");
    git_ok(repo, {"checkout", "-q", "main"});

    auto forward = merge("ff");
    ASSERT_TRUE(forward) << forward.error().debug();
    EXPECT_EQ(*forward, json({{"conflicts", json::array()}, {"fastForward", true}, {"head", ff}}));

    auto both = merge("side");
    ASSERT_TRUE(both);
    EXPECT_EQ((*both)["fastForward"], false);
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%s"}), "Merge side\n");

    // Saved because a merge that stops must leave HEAD on this commit.
    std::string before = git_line(repo, {"rev-parse", "HEAD"});
    auto stopped = merge("clash");
    // Conflicts are a successful answer that lists the files, not an error. The merge stays open
    // in the repository, which is why `conflict.list` reports the same file.
    ASSERT_TRUE(stopped) << stopped.error().debug();
    EXPECT_EQ(*stopped, json({{"conflicts", {"a.txt"}}, {"fastForward", false}, {"head", before}}));
    EXPECT_EQ(*env.call("conflict.list", with({})), json({"a.txt"}));

    // Nothing left to merge: the preview blocks with no warning.
    git_ok(repo, {"merge", "--abort"});
    auto p = env.call("preview.merge", with({{"source", "ff"}}));
    EXPECT_EQ(outcome(env.call("branch.merge",
                               with({{"source", "ff"}, {"previewToken", (*p)["token"]}}))),
              "INVALID_PARAMS La operación no se puede realizar.");
}
