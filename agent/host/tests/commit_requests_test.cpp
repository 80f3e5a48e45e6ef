/*
 * Sends commit.create, and one changes.diff, to the agent for a real repository and compares the
 * answers with what git itself then reports. The tests bring the repository into a state with
 * plain git commands, call commit(), and read either the sha or, through outcome(), the error kind
 * and message as one string. Refusals are tried where several apply at once, which shows the order
 * of the checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "repo_agent.h"
#include "testing/git_fixture.h"
#include "testing/scoped_env.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;

namespace {

class CommitRequests : public RepoRequests {
  protected:
    lumvane::host::Result<json> commit(const std::string& message) {
        return env.call("commit.create", {{"repositoryId", id}, {"message", message}});
    }
    // main and feature both changed "a.txt"; main is checked out.
    void both_change_a() {
        // Both branches start from this commit and rewrite the same single line, so a later merge
        // cannot combine them.
        commit_files(repo, {{"a.txt", "base\n"}}, "base");
        git_ok(repo, {"checkout", "-q", "-b", "feature"});
        commit_files(repo, {{"a.txt", "feature\n"}}, "feature");
        git_ok(repo, {"checkout", "-q", "main"});
        commit_files(repo, {{"a.txt", "main\n"}}, "main");
    }
    std::string head() { return git_line(repo, {"rev-parse", "HEAD"}); }
};

}  // namespace

TEST_F(CommitRequests, CommitsTheTrimmedMessageOnAnUnbornBranch) {
    write_file(repo / "a.txt", "a\n");
    git_ok(repo, {"add", "a.txt"});
    auto r = commit("\n\n  Primer commit\n\ncon cuerpo  \n\n");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ((*r)["sha"], head());
    // The stored message ends in one newline and git log adds another after %B, hence two at the
    // end; the blank line between subject and body stays.
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%B"}), "Primer commit\n\ncon cuerpo\n\n");
}

// A message longer than the command line allows goes to git on its standard
// input; a start failure other than a missing git is the system's own.
TEST_F(CommitRequests, LongMessagesAndStartFailures) {
    write_file(repo / "a.txt", "a\n");
    git_ok(repo, {"add", "a.txt"});
    std::string message = "Asunto\n\n";
    while (message.size() < 200 * 1024) message += "Una línea larga del cuerpo del mensaje.\n";
    auto r = commit(message);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%B"}), message + "\n");

    // Staged paths reach git on its standard input; a diff's one path is
    // still an argument, and one this long cannot be.
    const std::string long_name(200 * 1024, 'n');
    // Linux allows 128 KiB for one argument, so a path of 200 KiB makes the start itself fail.
    EXPECT_EQ(outcome(env.call("changes.diff", {{"repositoryId", id}, {"path", long_name}})),
              "INTERNAL No se pudo ejecutar git: Argument list too long");
}

TEST_F(CommitRequests, ChecksRunInOrder) {
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    write_file(repo / "a.txt", "sin preparar\n");
    // Nothing is staged here either, yet the blank message is what gets reported, so it is checked
    // first.
    EXPECT_EQ(outcome(commit(" \n\t\n")),
              "INVALID_PARAMS Escribe un mensaje que describa los cambios.");
    EXPECT_EQ(outcome(commit("mensaje")),
              "INVALID_PARAMS No hay cambios preparados. Selecciona los archivos que quieres "
              "incluir.");
    EXPECT_EQ(outcome(env.call("commit.create", {{"repositoryId", id}})),
              "INVALID_PARAMS Falta el parámetro «message».");
}

TEST_F(CommitRequests, MissingIdentityComesBeforeConflicts) {
    both_change_a();
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "feature"}).exit_code, 1);

    EXPECT_EQ(outcome(commit("fusión")), "CONFLICT Resuelve los conflictos antes de hacer commit.");

    // Nothing global either: only this repository's settings could name the author.
    lumvane::testing::ScopedEnv nothing_global(
        {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
    git_ok(repo, {"config", "--unset", "user.email"});
    EXPECT_EQ(outcome(commit("")), "INVALID_PARAMS Escribe un mensaje que describa los cambios.");
    // The conflicts are still there and this same message was answered with them above; now the
    // lacking identity wins.
    EXPECT_EQ(outcome(commit("fusión")),
              "INVALID_PARAMS Configura tu nombre y correo de Git en Ajustes antes de hacer "
              "commit.");
}

TEST_F(CommitRequests, AResolvedMergeCommitsWithNothingElseStaged) {
    both_change_a();
    // The ours strategy keeps main's tree, so the index equals HEAD and only the pending merge
    // gives the commit something to record.
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "-s", "ours", "--no-commit", "feature"}).exit_code,
              0);
    auto r = commit("fusión sin cambios");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ((*r)["sha"], head());
    // %P separates the parents with spaces, so a space means at least two.
    EXPECT_NE(git_ok(repo, {"log", "-1", "--format=%P"}).find(' '), std::string::npos);
}
