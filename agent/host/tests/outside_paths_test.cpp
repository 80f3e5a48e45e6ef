#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// A folder outside the repository with a file nobody chose to show.
class OutsidePaths : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        write_file(outside / "passwd", "root:x:0:0\n");
        write_file(outside / "c.txt", "de fuera\n");
    }
    TempDir outside;
};

}  // namespace

// The untracked-file fallback compares with the file system, where a link to
// a folder elsewhere would hand out any file below it.
TEST_F(OutsidePaths, ADiffThroughALinkedFolderIsRefused) {
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    fs::create_symlink(outside.path(), repo / "etc_link");
    fs::create_directories(repo / "dentro");
    fs::create_symlink(repo / "dentro", repo / "enlace_dentro");
    write_file(repo / "dentro/n.txt", "nuevo\n");
    for (bool staged : {false, true}) {
        EXPECT_EQ(outcome(env.call("changes.diff",
                                   with({{"path", "etc_link/passwd"}, {"staged", staged}}))),
                  staged ? "ok" : "INVALID_PARAMS Ruta no válida: «etc_link/passwd».");
    }
    // A link to a folder inside the repository is still read.
    auto inside = env.call("changes.diff", with({{"path", "enlace_dentro/n.txt"}}));
    ASSERT_TRUE(inside) << inside.error().debug();
    EXPECT_NE(inside->dump().find("nuevo"), std::string::npos);
}

TEST_F(OutsidePaths, ConflictVersionsThroughALinkedFolderAreRefused) {
    commit_files(repo, {{"sub/c.txt", "base\n"}}, "base");
    git_ok(repo, {"checkout", "-q", "-b", "otra"});
    commit_files(repo, {{"sub/c.txt", "otra\n"}}, "otra");
    git_ok(repo, {"checkout", "-q", "main"});
    commit_files(repo, {{"sub/c.txt", "main\n"}}, "main");
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "otra"}).exit_code, 1);
    fs::remove_all(repo / "sub");
    fs::create_symlink(outside.path(), repo / "sub");
    auto r = env.call("conflict.versions", with({{"path", "sub/c.txt"}}));
    EXPECT_EQ(outcome(r), "INVALID_PARAMS Ruta no válida: «sub/c.txt».");
}
