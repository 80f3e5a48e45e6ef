// Connecting and publishing through the real engine program: the REST side is
// the fake GitHub, the git side a smart-HTTP stand-in for github.com that
// demands the account's token.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/fake_github.h"
#include "testing/git_fixture.h"
#include "testing/github_git_fake.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::FakeGithub;
using lumvane::testing::GithubGitFake;
using lumvane::testing::TempDir;

namespace {

constexpr const char* kToken = "ghp_protocolSecret7";

// Members are initialised in the order they are declared. The path in work is built from dir, and
// the initialiser of fake calls git_side.bare, so git_side must stay above fake.
struct PublishProtocol : ::testing::Test {
    TempDir dir;
    std::filesystem::path work = dir / "proyecto nuevo";
    GithubGitFake git_side{"octocat", kToken};
    // Created repositories land where the git side serves them.
    FakeGithub fake{json{{"tokens", {{kToken, "octocat"}}}, {"clone_base", "https://github.com/"}},
                    git_side.bare("octocat", "unused").parent_path().parent_path()};

    // Both sides stay local: git_side supplies the environment for git, and the two variables
    // added here send the web and API requests to fake. The data folder lies below dir, so the
    // token search at the end of the first test covers it.
    EngineProcess start() {
        auto env = git_side.git_env();
        env.emplace_back("LUMVANE_GITHUB_WEB", fake.web());
        env.emplace_back("LUMVANE_GITHUB_API", fake.api());
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()}, env);
    }
    void SetUp() override {
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
    }
};

}  // namespace

// Follows one repository through its three states: blocked by noAccount, publishable once the
// token is verified, and blocked again by hasRemote after publishing.
TEST_F(PublishProtocol, ConnectThenPublishAndPush) {
    auto e = start();
    auto id = e.call("repo.open", {{"path", work.string()}})["result"]["id"];
    ASSERT_TRUE(id.is_string());
    auto info = e.call("remote.publishInfo", {{"repositoryId", id}});
    EXPECT_EQ(info["result"]["blocker"], "noAccount");
    EXPECT_EQ(info["result"]["suggestedName"], "proyecto-nuevo");

    ASSERT_EQ(e.call("accounts.verify", {{"token", kToken}})["result"]["username"], "octocat");
    // The request has an id of its own, "p", because the progress notifications carry it as
    // operationId and are picked out by it below.
    e.request("p", "remote.publish", {{"repositoryId", id}, {"name", "proyecto-nuevo"}});
    auto published = e.response("p");
    ASSERT_TRUE(published.contains("result")) << published.dump();
    EXPECT_EQ(published["result"],
              (json{{"cloneUrl", "https://github.com/octocat/proyecto-nuevo.git"},
                    {"url", "https://github.example/octocat/proyecto-nuevo"}}));

    std::vector<std::string> stages;
    for (const auto& n : e.notifications()) {
        if (n["method"] == "operation.progress" && n["params"]["operationId"] == "p") {
            stages.push_back(n["params"]["stage"]);
        }
    }
    // Only the first two stages are fixed; more may follow them, so the count is a minimum.
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages[0], "Creando el repo en GitHub");
    EXPECT_EQ(stages[1], "Añadiendo origin");

    EXPECT_EQ(lumvane::testing::git_ok(work, {"rev-parse", "--abbrev-ref", "main@{upstream}"}),
              "origin/main\n");
    EXPECT_EQ(e.call("remote.publishInfo", {{"repositoryId", id}})["result"]["blocker"],
              "hasRemote");
    for (const auto& r : git_side.requests()) EXPECT_TRUE(r["tokenInCommandLines"].empty());
    // The engine has to end before the last two checks, so that its error output is complete and
    // it can write no more files.
    e.close_input();
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.read_all_stderr().find(kToken), std::string::npos);
    // The search starts at dir, so it takes in the work repository with its git configuration as
    // well as the engine's data folder.
    EXPECT_TRUE(lumvane::testing::files_containing(dir.path(), kToken).empty());
}

TEST_F(PublishProtocol, ANameTakenOnTheAccount) {
    // A bare repository on the git side is enough to take the name, because fake was given the
    // same folder tree to keep its repositories in.
    git_side.bare("octocat", "ya-existe");
    auto e = start();
    auto id = e.call("repo.open", {{"path", work.string()}})["result"]["id"];
    ASSERT_EQ(e.call("accounts.verify", {{"token", kToken}})["result"]["username"], "octocat");
    auto r = e.call("remote.publish", {{"repositoryId", id}, {"name", "ya-existe"}});
    EXPECT_EQ(r["error"]["data"]["kind"], "REMOTE_EXISTS") << r.dump();
    EXPECT_EQ(r["error"]["message"], "Ya tienes un repo con ese nombre en GitHub.");
}
