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

const std::string kBusy =
    "REPO_BUSY Otro programa está usando el repositorio (index.lock). Espera a que termine e "
    "inténtalo de nuevo.";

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
