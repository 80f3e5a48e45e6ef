// Thousands of paths in one request: more than the system lets a command line
// carry (about 2 MB), as after an accidental "npm install".
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

class ManyPaths : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        // 12,000 names of about 190 bytes: 2.3 MB of arguments.
        const std::string filler(160, 'x');
        for (int i = 0; i < 12000; ++i) {
            std::string rel = "node_modules/paquete-" + std::to_string(i / 500) + "/" + filler +
                              "-" + std::to_string(i) + ".js";
            if (i % 500 == 0) fs::create_directories((repo / rel).parent_path());
            write_file(repo / rel, "x\n");
            paths.push_back(rel);
        }
    }
    json path_list() const { return json(paths); }
    std::vector<std::string> paths;
};

}  // namespace

TEST_F(ManyPaths, StageThenDiscardThemAll) {
    EXPECT_EQ(outcome(env.call("changes.stage", with({{"paths", path_list()}}))), "ok");
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}).size(), [&] {
        size_t n = 0;
        for (const auto& p : paths) n += p.size() + 1;
        return n;
    }());
    EXPECT_EQ(outcome(env.call("changes.unstage", with({{"paths", path_list()}}))), "ok");
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only"}), "");

    auto preview = env.call("preview.discard", with({{"paths", path_list()}}));
    ASSERT_TRUE(preview) << preview.error().debug();
    auto r = env.call("changes.discard",
                      with({{"paths", path_list()}, {"previewToken", (*preview)["token"]}}));
    ASSERT_TRUE(r) << r.error().debug();
    const fs::path backup = (*r)["backupPath"].get<std::string>();
    EXPECT_TRUE(fs::exists(backup / paths.front()));
    EXPECT_TRUE(fs::exists(backup / paths.back()));
    EXPECT_FALSE(fs::exists(repo / "node_modules"));
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
}
