/*
 * Runs the account methods inside the test process, through TestAgent and against a fake GitHub
 * whose tokens and scripted answers each test chooses. The tests cover a configured list, the
 * device sign-in and the check of a single token. They look at the method's answer and often at
 * the Agent itself, because the status answer shows the user name but not the token. Several
 * failures are checked for what they leave behind: the earlier account or the device code must
 * still be there.
 */
#include <gtest/gtest.h>

#include <future>

#include "agent_fixture.h"

using lumvane::base::json;
using lumvane::core::ErrorCode;
using lumvane::host::testing::TestAgent;
using lumvane::testing::FakeGithub;

namespace {

constexpr auto answer = &FakeGithub::answer;

// A complete, acceptable entry; the refusal cases start from it and spoil one field each.
json github_entry(const std::string& user, const std::string& token) {
    return json{{"host", "github.com"}, {"kind", "github"}, {"token", token}, {"username", user}};
}

}  // namespace

TEST(AccountsConfigure, TheLastValidEntryWinsAndAnEmptyListClears) {
    FakeGithub fake;
    TestAgent t(fake);
    // With no account the "github" key is present and null, not left out.
    EXPECT_EQ(*t.call("accounts.status"), (json{{"github", nullptr}}));
    ASSERT_TRUE(t.call("accounts.configure",
                       {{"accounts", {github_entry("ana", "t1"), github_entry("bea", "t2")}}}));
    EXPECT_EQ(*t.call("accounts.status"), (json{{"github", {{"username", "bea"}}}}));
    // Read from the Agent, as the status gives only the name: the token must come from the same
    // entry as "bea".
    EXPECT_EQ(t.agent()->github_account()->token, "t2");
    ASSERT_TRUE(t.call("accounts.configure", {{"accounts", json::array()}}));
    EXPECT_EQ(*t.call("accounts.status"), (json{{"github", nullptr}}));
}

TEST(AccountsConfigure, ARefusedListLeavesTheAccountAsItWas) {
    json other_kind = github_entry("x", "t");
    other_kind["kind"] = "gitlab";
    // The host has to match exactly: another letter case or a scheme in front is refused like a
    // foreign host.
    json upper_host = github_entry("x", "t");
    upper_host["host"] = "GitHub.com";
    json scheme_host = github_entry("x", "t");
    scheme_host["host"] = "https://github.com";
    json no_token = github_entry("x", "t");
    no_token.erase("token");
    const std::string only = "Solo se admiten cuentas de github.com.";
    // In the third case a good entry for "bea" comes before the bad one, so storing entries while
    // still checking the list would show up as a changed account. An entry that is not an object
    // is reported as lacking «kind».
    struct Case {
        json params;
        std::string message;
    } cases[] = {
        {json::object(), "Falta el parámetro «accounts»."},
        {{{"accounts", json::object()}}, "Falta el parámetro «accounts»."},
        {{{"accounts", {github_entry("bea", "t2"), other_kind}}}, only},
        {{{"accounts", {upper_host}}}, only},
        {{{"accounts", {scheme_host}}}, only},
        {{{"accounts", {no_token}}}, "Falta el parámetro «token»."},
        {{{"accounts", {"not an object"}}}, "Falta el parámetro «kind»."},
    };
    FakeGithub fake;
    TestAgent t(fake);
    // Gives the refused calls an account they could damage.
    ASSERT_TRUE(t.call("accounts.configure", {{"accounts", {github_entry("ana", "t1")}}}));
    for (const auto& c : cases) {
        auto r = t.call("accounts.configure", c.params);
        ASSERT_FALSE(r) << c.params.dump();
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
        EXPECT_EQ(r.error().message, c.message);
        // Checked after each case, so a change is caught at the list that caused it.
        EXPECT_EQ(t.agent()->github_account()->login, "ana");
    }
}

// A new Agent holds no device code, so the wait is refused as a wrong call before any sign-in can
// begin.
TEST(AccountsDevice, AWaitNeedsAStartedCode) {
    FakeGithub fake;
    TestAgent t(fake);
    auto r = t.call("accounts.githubDeviceWait");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(r.error().message, "Pide antes un código con «Conectar GitHub».");
}

TEST(AccountsDevice, SignInThroughPendingAndSlowDownConnectsTheAccount) {
    // The token answers are used in order, one for each poll: pending, slow down, then the token.
    // The first two must keep the wait going instead of ending it as errors.
    FakeGithub fake(json{
        {"tokens", {{"gho_new", "octocat"}}},
        {"routes",
         {{"POST /login/oauth/access_token",
           {answer(200, {{"error", "authorization_pending"}}),
            answer(200, {{"error", "slow_down"}}), answer(200, {{"access_token", "gho_new"}})}}}}});
    TestAgent t(fake);
    auto started = t.call("accounts.githubDeviceStart");
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(*started, (json{{"expiresIn", 900},
                              {"interval", 0},
                              {"userCode", "WDJB-MJHT"},
                              {"verificationUri", "https://github.example/login/device"}}));

    auto done = t.call("accounts.githubDeviceWait");
    ASSERT_TRUE(done) << done.error().message;
    // Unlike accounts.status, the finished wait does hand the new token to the caller.
    EXPECT_EQ(*done, (json{{"token", "gho_new"}, {"username", "octocat"}}));
    // One poll for each scripted answer: none skipped and none after the token arrived.
    EXPECT_EQ(fake.requests_to("POST", "/login/oauth/access_token").size(), 3u);
    EXPECT_EQ(*t.call("accounts.status"), (json{{"github", {{"username", "octocat"}}}}));
    // The code is spent.
    EXPECT_EQ(t.call("accounts.githubDeviceWait").error().message,
              "Pide antes un código con «Conectar GitHub».");
}

TEST(AccountsDevice, CancelStopsTheWaitAndTheCodeStaysForANewWait) {
    FakeGithub fake(json{{"tokens", {{"gho_new", "octocat"}}},
                         {"routes",
                          {{"POST /login/device/code",
                            {answer(200, {{"device_code", "dc-9"},
                                          {"user_code", "U"},
                                          {"verification_uri", "V"},
                                          {"interval", 1}})}},
                           {"POST /login/oauth/access_token",
                            {answer(200, {{"error", "authorization_pending"}}),
                             answer(200, {{"access_token", "gho_new"}})}}}}});
    // One interval lasts a minute: only the cancel ends the first wait.
    TestAgent t(fake, std::chrono::minutes(1));
    ASSERT_TRUE(t.call("accounts.githubDeviceStart"));
    // The call blocks until it is cancelled, so it needs a thread of its own, and its own
    // operation id for the cancel to name.
    auto waiting = std::async(std::launch::async,
                              [&] { return t.call("accounts.githubDeviceWait", {}, "wait-1"); });
    // Once this poll is seen, the wait is under way and the "pending" answer is used up, which
    // leaves the token for the second wait.
    ASSERT_TRUE(fake.wait_for_request("POST", "/login/oauth/access_token"));
    EXPECT_EQ(*t.call("operation.cancel", {{"operationId", "wait-1"}}),
              (json{{"cancelled", true}}));
    auto r = waiting.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Operación cancelada.");
    EXPECT_FALSE(t.agent()->github_account());

    // No new start comes before this wait: it has to work with the code the cancelled one left.
    auto again = t.call("accounts.githubDeviceWait", {}, "wait-2");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ((*again)["username"], "octocat");
    auto polls = fake.requests_to("POST", "/login/oauth/access_token");
    // Two polls in all, one for each wait; the second must carry the same device code, "dc-9".
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_NE(polls[1]["body"].get<std::string>().find("device_code=dc-9"), std::string::npos);
}

TEST(AccountsDevice, ARefusedSignInKeepsTheCode) {
    // The refusal comes with status 400, yet the message must follow the "error" field in the
    // body.
    FakeGithub fake(
        json{{"routes",
              {{"POST /login/oauth/access_token", {answer(400, {{"error", "access_denied"}})}}}}});
    TestAgent t(fake);
    ASSERT_TRUE(t.call("accounts.githubDeviceStart"));
    auto r = t.call("accounts.githubDeviceWait");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Has cancelado la autorización en GitHub.");
    // After a refusal the code is still held, whereas a successful sign-in uses it up.
    EXPECT_TRUE(t.agent()->device_code());
}

TEST(AccountsVerify, AGoodTokenIsTrimmedAndStored) {
    FakeGithub fake(json{{"tokens", {{"ghp_good", "octocat"}}}});
    TestAgent t(fake);
    // Spaces in front and a newline behind, as a pasted token may have; both the stored token and
    // the request header must come without them.
    auto r = t.call("accounts.verify", {{"token", "  ghp_good\n"}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, (json{{"username", "octocat"}}));
    EXPECT_EQ(t.agent()->github_account()->token, "ghp_good");
    EXPECT_EQ(fake.requests_to("GET", "/api/user")[0]["headers"]["authorization"],
              "Bearer ghp_good");
}

TEST(AccountsVerify, ARevokedTokenFailsAndKeepsTheAccount) {
    FakeGithub fake(json{{"tokens", {{"ghp_good", "octocat"}}}});
    TestAgent t(fake);
    // Stores a good account first, so the failed check that follows has something to overwrite.
    ASSERT_TRUE(t.call("accounts.verify", {{"token", "ghp_good"}}));
    auto r = t.call("accounts.verify", {{"token", "ghp_revoked"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::AuthFailed);
    EXPECT_EQ(r.error().message, "Vuelve a conectar la cuenta de GitHub en Ajustes › Cuentas.");
    // The new token is stored only after GitHub accepts it, so the earlier one is still in place.
    EXPECT_EQ(t.agent()->github_account()->token, "ghp_good");
    // A missing token gets the parameter message, not the one about connecting the account again.
    EXPECT_EQ(t.call("accounts.verify").error().message, "Falta el parámetro «token».");
}
