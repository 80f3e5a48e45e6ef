/*
 * Builds small repositories with real git commands, so that merges meet a genuine conflict.
 */
#include "support/merge_fixture.h"

#include <gtest/gtest.h>

#include "testing/git_fixture.h"

namespace lumvane::core::testing {

using namespace lumvane::testing;

void diverged_with_conflict(const std::filesystem::path& dir) {
    init_repo(dir);
    commit_files(dir, {{"a.txt", "uno\ndos\ntres\n"}, {"b.txt", "b\n"}}, "base");
    git_ok(dir, {"checkout", "-q", "-b", "feature"});
    // Rewrites the line "dos", as main does below, so git cannot combine the two.
    commit_files(dir, {{"a.txt", "uno\nDOS de feature\ntres\n"}, {"new.txt", "nuevo\n"}},
                 "feature cambia a");
    git_ok(dir, {"checkout", "-q", "main"});
    commit_files(dir, {{"a.txt", "uno\ndos de main\ntres\n"}}, "main cambia a");
}

void stopped_merge(const std::filesystem::path& dir) {
    diverged_with_conflict(dir);
    // Git exits with 1 on conflicts; other failures, such as an unknown branch, give other codes.
    EXPECT_EQ(git(dir, {"merge", "--no-edit", "feature"}).exit_code, 1);
}

}  // namespace lumvane::core::testing
