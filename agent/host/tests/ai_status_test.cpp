/*
 * Checks how the agent finds the assistant program once a path has been set, calling the request
 * handlers in process. A status request goes through the dispatcher after each change of path, so
 * the answer has to follow the current setting. The last part looks at the prepared run without
 * starting it.
 */
#include <gtest/gtest.h>

#include "agent.h"
#include "handlers/ai_provider.h"
#include "handlers/dispatch.h"
#include "testing/temp_dir.h"

using namespace lumvane::host;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {
AgentPtr make_agent(const fs::path& data) {
    auto store = lumvane::core::Store::open(":memory:");
    return std::make_shared<Agent>(
        data, std::move(*store), lumvane::core::Error::make(ErrorCode::GitNotFound, "no git"),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout));
}
}  // namespace

TEST(AiStatus, AConfiguredProgramPathIsTheOnlyPlaceLooked) {
    TempDir tmp;
    auto agent = make_agent(tmp / "data");
    // The file is never marked executable here, yet it counts as available: being present is
    // enough for the status.
    write_file(tmp / "claude", "no ejecutable\n");
    agent->set_claude_path(tmp / "claude");
    auto available = [&] {
        return (*handlers::dispatch(agent, "ai.status", nullptr, "1"))["claudeCodeAvailable"];
    };
    EXPECT_EQ(available(), true);
    // A configured path that does not exist gives false even on a machine with the program
    // installed, as no other place is tried.
    agent->set_claude_path(tmp / "falta");
    EXPECT_EQ(available(), false);

    // The one-shot run takes the found program and the detected environment.
    agent->set_claude_path(tmp / "claude");
    auto run = handlers::claude_code(agent, " opus ");
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->program, tmp / "claude");
    // The model name arrives with its spaces intact, so this step does no trimming.
    EXPECT_EQ((*run)->model, " opus ");
    EXPECT_TRUE((*run)->extra_args.empty());
    // Only the start of PATH is fixed. What follows depends on the machine.
    EXPECT_TRUE((*run)->env.at("PATH").starts_with("/opt/homebrew/bin:/usr/local/bin:"));
}
