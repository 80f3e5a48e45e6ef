// The overlapped repository lookup of the reading requests, driven through
// the dispatcher with a registry row written directly.
#include <gtest/gtest.h>

#include "agent.h"
#include "handlers/dispatch.h"
#include "testing/core_git.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::host;
using namespace lumvane::testing;

namespace {

AgentPtr agent_with_row(const std::string& id, const std::filesystem::path& path) {
    auto store = lumvane::core::Store::open(":memory:");
    EXPECT_TRUE(store);
    EXPECT_TRUE(store->remember(id, path.string(), "proj", 1));
    return std::make_shared<Agent>("/tmp", std::move(*store), lumvane::testing::system_git(),
                                   lumvane::core::GitHub::from_env(),
                                   std::make_shared<OutputWriter>(stdout));
}

}  // namespace

TEST(ReadAhead, RowPointingInsideTheRepositoryReadsFromItsRoot) {
    TempDir dir;
    init_repo(dir / "proj");
    commit_files(dir / "proj", {{"sub/a.txt", "uno\n"}}, "uno");
    write_file(dir / "proj/sub/a.txt", "dos\n");
    // The early run in the subfolder would see the path relative to it: the
    // answer must come from the opened root instead.
    auto agent = agent_with_row("sub", dir / "proj/sub");
    auto diff = handlers::dispatch(agent, "changes.diff",
                                   json{{"repositoryId", "sub"}, {"path", "sub/a.txt"}}, "1");
    ASSERT_TRUE(diff) << diff.error().debug();
    EXPECT_EQ((*diff)["additions"], 1);
    EXPECT_EQ((*diff)["deletions"], 1);
}

TEST(ReadAhead, FolderThatIsNoLongerARepository) {
    TempDir dir;
    std::filesystem::create_directories(dir / "suelta");
    auto agent = agent_with_row("x", dir / "suelta");
    auto log = handlers::dispatch(agent, "history.log", json{{"repositoryId", "x"}}, "1");
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error().code, ErrorCode::NotARepository);
    auto diff = handlers::dispatch(agent, "changes.diff", json{{"repositoryId", "x"}}, "1");
    ASSERT_FALSE(diff);
    EXPECT_EQ(diff.error().code, ErrorCode::NotARepository);
}
