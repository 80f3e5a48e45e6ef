// The connected account's token against a GitHub stand-in that demands it:
// fetch, push, check and pull work only through git's inline credential
// helper, and the token shows up on no command line and in no written file.
#include <gtest/gtest.h>

#include "remote_fixture.h"
#include "testing/github_git_fake.h"

namespace {

using namespace remote_fixture;
using lumvane::testing::GithubGitFake;

constexpr const char* kToken = "ghp_lumvaneProtocolSecret42";

class RemoteToken : public RemoteFixture {
  protected:
    GithubGitFake github{"ana", kToken};
    fs::path served;

    void SetUp() override {
        RemoteFixture::SetUp();
        served = github.bare("ana", "proyecto");
        git_ok(work, {"remote", "add", "origin", GithubGitFake::url("ana", "proyecto")});
    }
    void connect(EngineProcess& e, const std::string& login) {
        json account = {
            {"kind", "github"}, {"host", "github.com"}, {"username", login}, {"token", kToken}};
        ASSERT_EQ(e.call("accounts.configure", {{"accounts", json::array({account})}})["result"],
                  json({{"ok", true}}));
    }
};

}  // namespace

TEST_F(RemoteToken, TheOwnersTokenGoesOnlyThroughTheHelper) {
    auto& e = start(github.git_env());
    connect(e, "Ana");
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"],
              json({{"connected", true}}));
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));

    // Someone else's commit, straight into the served repository.
    fs::path other = dir / "other";
    git_ok(dir.path(), {"clone", "-q", served.string(), other.string()});
    std::string theirs = commit_files(other, {{"b.txt", "otro\n"}}, "de otro");
    git_ok(other, {"push", "-q", "origin", "main"});

    ASSERT_EQ(e.call("remote.fetch", with_repo())["result"], json({{"ok", true}}));
    json preview = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(preview["commitCount"], 1);
    EXPECT_EQ(
        e.call("remote.pull", with_repo({{"previewToken", preview["token"]}}))["result"]["head"],
        theirs);

    auto requests = github.requests();
    size_t authenticated = 0;
    for (const auto& r : requests) {
        EXPECT_FALSE(r["tokenInPath"].get<bool>()) << r.dump();
        EXPECT_EQ(r["tokenInCommandLines"], json::array()) << r.dump();
        if (r["auth"] == "ok") ++authenticated;
    }
    EXPECT_GE(authenticated, 4u);
    EXPECT_EQ(lumvane::testing::files_containing(data, kToken), std::vector<fs::path>{});
    EXPECT_EQ(lumvane::testing::files_containing(work, kToken), std::vector<fs::path>{});
}

TEST_F(RemoteToken, WithoutTheOwnersAccountTheServerRefuses) {
    auto& e = start(github.git_env());
    const json refused = {{"connected", false},
                          {"errorKind", "AUTH_FAILED"},
                          {"message",
                           "No se pudo autenticar con el servidor remoto. Revisa tus "
                           "credenciales (llavero del sistema, token o clave SSH)."}};
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"], refused);
    connect(e, "otra");
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"], refused);
    expect_error(e.call("remote.push", with_repo()), "AUTH_FAILED",
                 refused["message"].get<std::string>());
    for (const auto& r : github.requests()) EXPECT_EQ(r["auth"], "missing") << r.dump();
}

TEST_F(RemoteToken, CloneOfTheOwnersRepositoryUsesTheToken) {
    auto& e = start(github.git_env());
    connect(e, "ana");
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    fs::path dest = dir / "copia";
    json cloned = e.call("repo.clone",
                         {{"url", GithubGitFake::url("ana", "proyecto")}, {"path", dest.string()}});
    ASSERT_TRUE(cloned.contains("result")) << cloned.dump();
    EXPECT_TRUE(fs::exists(dest / "a.txt") || fs::exists(dest / ".git"));
    for (const auto& r : github.requests()) {
        EXPECT_EQ(r["tokenInCommandLines"], json::array()) << r.dump();
    }
    EXPECT_EQ(lumvane::testing::files_containing(dest, kToken), std::vector<fs::path>{});
}
