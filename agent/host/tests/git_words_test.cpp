// A failed write answers by git's own message, never by a word that only the
// repository's folder name or a hook's output holds.
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoAgent;
namespace fs = std::filesystem;

namespace {

// A lock just made, that nothing is seen to use.
const std::string kBusy =
    "REPO_BUSY El repositorio está bloqueado (index.lock): puede que otro programa lo esté "
    "usando.";

const std::string kRefused =
    "GIT_FAILED El remoto rechazó la subida. Su motivo está en los detalles.";

}  // namespace

TEST(GitWords, FolderNamesAndHookOutputDoNotDecideTheError) {
    struct Case {
        std::string folder;
        // Printed by a pre-commit hook that refuses; empty: another program
        // has just taken the index lock.
        std::string hook_output;
        std::string expected;
    };
    const Case cases[] = {
        {"conflict-notes", "", kBusy},
        {"your local changes", "", kBusy},
        {"no upstream", "", kBusy},
        {"proj", "CONFLICT (content): Merge conflict in a.txt",
         "GIT_FAILED Git no pudo completar `commit`: CONFLICT (content): Merge conflict in a.txt"},
        {"proj2", "There are your local changes; no upstream here",
         "GIT_FAILED Git no pudo completar `commit`: There are your local changes; no upstream "
         "here"},
    };
    RepoAgent env;
    for (const auto& c : cases) {
        const fs::path repo = env.dir / c.folder;
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        json params = {{"repositoryId", id}, {"paths", {"a.txt"}}};
        if (c.hook_output.empty()) {
            write_file(repo / ".git/index.lock", "");
            EXPECT_EQ(outcome(env.call("changes.stage", params)), c.expected) << c.folder;
            continue;
        }
        const fs::path hook = repo / ".git/hooks/pre-commit";
        write_file(hook, "#!/bin/sh\necho '" + c.hook_output + "' >&2\nexit 1\n");
        fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_EQ(outcome(env.call("changes.stage", params)), "ok");
        EXPECT_EQ(outcome(env.call("commit.create", {{"repositoryId", id}, {"message", "dos"}})),
                  c.expected)
            << c.hook_output;
    }
}

// A hook's own lines take git's forms as they please ("warning: …",
// "[rejected]"), and the remote's come relayed after "remote:": neither picks
// the error, which stays git's plain failure with their words as detail.
TEST(GitWords, HooksAndTheRemoteNeverPickTheError) {
    struct Case {
        // "pre-commit" and "pre-push" run here; "pre-receive" on the remote.
        std::string hook;
        std::string output;
        std::string expected;
        // Only how the answer begins: git's line names the remote's folder.
        bool begins = false;
    };
    const Case cases[] = {
        {"pre-commit", "warning: Permission denied (publickey).",
         "GIT_FAILED Git no pudo completar `commit`: warning: Permission denied (publickey)."},
        {"pre-commit", "error: Your local changes to the following files would be overwritten",
         "GIT_FAILED Git no pudo completar `commit`: Your local changes to the following files "
         "would be overwritten"},
        {"pre-push", " ! [rejected]        main -> main (fetch first)",
         "GIT_FAILED Git no pudo completar `push`: failed to push some refs to '", true},
        {"pre-receive", "[rejected] by license check", kRefused},
        {"pre-receive", "Permission denied (publickey).", kRefused},
    };
    RepoAgent env;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook + ": " + c.output);
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        const fs::path remote = env.dir / ("remote" + std::to_string(n) + ".git");
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        fs::create_directories(remote);
        git_ok(remote, {"init", "-q", "--bare", "-b", "main"});
        git_ok(repo, {"remote", "add", "origin", remote.string()});
        const fs::path hook =
            (c.hook == "pre-receive" ? remote / "hooks" : repo / ".git/hooks") / c.hook;
        write_file(hook, "#!/bin/sh\ncat >/dev/null\necho '" + c.output + "' >&2\nexit 1\n");
        fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
        const std::string id = env.add(repo);
        if (c.hook == "pre-commit") {
            write_file(repo / "a.txt", "b\n");
            ASSERT_EQ(
                outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}})),
                "ok");
            EXPECT_EQ(
                outcome(env.call("commit.create", {{"repositoryId", id}, {"message", "dos"}})),
                c.expected);
        } else {
            const std::string answer = outcome(env.call("remote.push", {{"repositoryId", id}}));
            if (c.begins) {
                EXPECT_TRUE(answer.starts_with(c.expected)) << answer;
            } else {
                EXPECT_EQ(answer, c.expected);
            }
        }
    }
}

// A hook may write into git's event trace too (its path is in every hook's
// environment): events of shapes git never writes are passed over, and git's
// own still tell that the hook failed.
TEST(GitWords, AHooksOwnLinesInGitsTraceChangeNothing) {
    RepoAgent env;
    const fs::path repo = env.dir / "proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    write_file(repo / "a.txt", "b\n");
    const std::string id = env.add(repo);
    const fs::path hook = repo / ".git/hooks/pre-commit";
    write_file(hook,
               "#!/bin/sh\n"
               "[ -n \"$GIT_TRACE2_EVENT\" ] && cat >> \"$GIT_TRACE2_EVENT\" <<'EOF'\n"
               "{\"event\":\"child_start\",\"sid\":7,\"child_id\":1,\"child_class\":\"hook\"}\n"
               "{\"event\":\"child_exit\",\"sid\":\"s\",\"child_id\":\"1\",\"code\":\"x\"}\n"
               "{\"event\":5,\"sid\":\"s\",\"child_id\":2.5,\"child_class\":[]}\n"
               "[\"child_start\"]\n"
               "{\"child_\n"
               "EOF\n"
               "echo 'warning: Permission denied (publickey).' >&2\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}})),
              "ok");
    EXPECT_EQ(outcome(env.call("commit.create", {{"repositoryId", id}, {"message", "dos"}})),
              "GIT_FAILED Git no pudo completar `commit`: warning: Permission denied (publickey).");
}

// However a hook leaves git's trace (emptied, removed, cut short, flooded, or
// longer than its limit from the gits it ran), a hook that failed is never
// taken for git speaking: the answer is git's plain failure.
TEST(GitWords, AHookFailureIsKnownWhateverTheTraceHolds) {
    struct Case {
        std::string what;
        // Run by the pre-commit hook before it prints a line and fails.
        std::string before;
    };
    const Case cases[] = {
        {"events of thousands of gits of its own, 5 MB",
         R"sh(awk -v s="$GIT_TRACE2_PARENT_SID" 'BEGIN { for (i = 0; i < 50000; i++) printf "{\"event\":\"version\",\"sid\":\"%s/H%05d\",\"evt\":\"3\",\"exe\":\"2.39.5\"}\n", s, i }' >> "$GIT_TRACE2_EVENT")sh"},
        {"emptied", ": > \"$GIT_TRACE2_EVENT\""},
        {"removed", "rm -f \"$GIT_TRACE2_EVENT\""},
        {"cut to its first line",
         "head -n 1 \"$GIT_TRACE2_EVENT\" > first; cat first > \"$GIT_TRACE2_EVENT\"; rm first"},
        {"flooded with 20 MB",
         R"sh(head -c 20000000 /dev/zero | tr '\0' x >> "$GIT_TRACE2_EVENT")sh"},
    };
    RepoAgent env;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        const fs::path hook = repo / ".git/hooks/pre-commit";
        write_file(hook, "#!/bin/sh\n[ -n \"$GIT_TRACE2_EVENT\" ] || exit 3\n" + c.before +
                             "\necho 'warning: Permission denied (publickey).' >&2\nexit 1\n");
        fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_EQ(outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}})),
                  "ok");
        EXPECT_EQ(
            outcome(env.call("commit.create", {{"repositoryId", id}, {"message", "dos"}})),
            "GIT_FAILED Git no pudo completar `commit`: warning: Permission denied (publickey).");
    }
}

// A push the remote refuses says so, with the remote's reason as detail:
// git's line for the branch and what the remote said, never git's progress.
// A word in the remote's address is no reason of git's.
TEST(GitWords, ARefusedPushSaysSoWithTheRemotesReason) {
    const std::string reason =
        "remote: Por política, main no acepta cambios.\n! [remote rejected] main -> main "
        "(pre-receive hook declined)";
    struct Case {
        std::string remote;
        // The remote's pre-receive hook refuses; else someone else pushed first.
        bool refuses;
        std::string expected;
        std::string detail;
    };
    const Case cases[] = {
        {"remoto.git", true, kRefused, reason},
        {"non-fast-forward.git", true, kRefused, reason},
        {"non-fast-forward.git", false,
         "GIT_FAILED El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los "
         "tuyos.",
         ""},
    };
    RepoAgent env;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        const fs::path where = env.dir / std::to_string(++n);
        const fs::path repo = where / "proj";
        const fs::path remote = where / c.remote;
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        fs::create_directories(remote);
        git_ok(remote, {"init", "-q", "--bare", "-b", "main"});
        git_ok(repo, {"remote", "add", "origin", remote.string()});
        if (c.refuses) {
            const fs::path hook = remote / "hooks/pre-receive";
            write_file(hook,
                       "#!/bin/sh\ncat >/dev/null\necho 'Por política, main no acepta cambios.' "
                       ">&2\nexit 1\n");
            fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
        } else {
            git_ok(repo, {"push", "-q", "origin", "main"});
            const fs::path other = where / "otro";
            git_ok(where, {"clone", "-q", remote.string(), other.string()});
            commit_files(other, {{"b.txt", "b\n"}}, "de otro");
            git_ok(other, {"push", "-q", "origin", "main"});
            commit_files(repo, {{"c.txt", "c\n"}}, "mío");
        }
        const auto pushed = env.call("remote.push", {{"repositoryId", env.add(repo)}});
        EXPECT_EQ(outcome(pushed), c.expected);
        ASSERT_FALSE(pushed);
        if (!c.detail.empty()) {
            EXPECT_EQ(pushed.error().detail, c.detail);
        }
    }
}
