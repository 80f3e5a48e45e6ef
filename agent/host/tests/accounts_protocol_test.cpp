// The account methods through the real engine program, aimed at the fake
// GitHub by its environment.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/fake_github.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::FakeGithub;
using lumvane::testing::TempDir;

namespace {

// Starts the engine program with its data under the test's folder and both GitHub addresses aimed
// at the fake. The web address gets a trailing slash on purpose or not, and requests must still
// arrive at paths such as "/login/device/code".
EngineProcess engine_for(const FakeGithub& fake, const TempDir& dir) {
    return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                         {{"LUMVANE_GITHUB_WEB", fake.web() + "/"},
                          {"LUMVANE_GITHUB_API", fake.api()},
                          {"LUMVANE_GITHUB_CLIENT_ID", "Iv1.test"}});
}

}  // namespace

TEST(AccountsProtocol, DeviceWaitIsCancelledByOperationCancel) {
    FakeGithub fake(json{{"routes",
                          {{"POST /login/device/code",
                            {{{"status", 200},
                              {"json",
                               {{"device_code", "dc"},
                                {"user_code", "U-1"},
                                {"verification_uri", "V"},
                                {"interval", 5}}}}}}}}});
    TempDir dir;
    auto e = engine_for(fake, dir);
    auto started = e.call("accounts.githubDeviceStart");
    ASSERT_EQ(started["result"]["userCode"], "U-1") << started.dump();
    // The device code stays inside the engine; the client gets just the code the user types.
    EXPECT_FALSE(started["result"].contains("deviceCode"));
    EXPECT_EQ(fake.requests_to("POST", "/login/device/code")[0]["body"],
              "client_id=Iv1.test&scope=repo");

    // Sent without waiting for the answer, which comes only once the cancel below has ended the
    // wait.
    e.request("w", "accounts.githubDeviceWait");
    // Cancelling before the first poll could come too early, with no operation "w" under way yet.
    ASSERT_TRUE(fake.wait_for_request("POST", "/login/oauth/access_token"));
    // The operation is named by the JSON-RPC id of the waiting request.
    auto cancel = e.call("operation.cancel", {{"operationId", "w"}});
    EXPECT_EQ(cancel["result"], (json{{"cancelled", true}}));
    // The cancelled request still gets its own answer, apart from the one to the cancel.
    auto waited = e.response("w");
    EXPECT_EQ(waited["error"]["data"]["kind"], "CANCELLED") << waited.dump();
    EXPECT_EQ(waited["error"]["message"], "Operación cancelada.");
}

TEST(AccountsProtocol, VerifyConnectsAndStatusNeverShowsTheToken) {
    // The table maps a token to its user; "ghp_revoked" is not in it, so the fake refuses that
    // one.
    FakeGithub fake(json{{"tokens", {{"ghp_secret", "octocat"}}}});
    TempDir dir;
    auto e = engine_for(fake, dir);
    auto bad = e.call("accounts.verify", {{"token", "ghp_revoked"}});
    EXPECT_EQ(bad["error"]["data"]["kind"], "AUTH_FAILED");
    EXPECT_EQ(bad["error"]["message"],
              "Vuelve a conectar la cuenta de GitHub en Ajustes › Cuentas.");
    EXPECT_EQ(e.call("accounts.verify", {{"token", "ghp_secret"}})["result"],
              (json{{"username", "octocat"}}));
    auto status = e.call("accounts.status");
    EXPECT_EQ(status["result"], (json{{"github", {{"username", "octocat"}}}}));
    // Searches the whole answer, so a token in an unexpected field would be found too.
    EXPECT_EQ(status.dump().find("ghp_secret"), std::string::npos);
    // The end of input shuts the engine down; waiting for its exit first means that stderr is
    // complete when it is searched.
    e.close_input();
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.read_all_stderr().find("ghp_secret"), std::string::npos);
}
