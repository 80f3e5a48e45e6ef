/*
 * Drives the GitHub device sign-in against a FakeGithub, first asking for a device code and then
 * polling until a token arrives or the wait ends. A test scripts replies as a JSON array per
 * route, and the fake hands them out in order, one per request, so the order of table rows must
 * match the order of calls. The duration given to client_for is the length of one interval unit,
 * which lets tests shrink or stretch the pauses. After a call, the requests recorded by the fake
 * show what was sent and when.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/github/github.h"
#include "testing/fake_github.h"
#include "testing/github_client.h"

using namespace lumvane::core;
using lumvane::base::json;
using lumvane::testing::client_for;
using lumvane::testing::FakeGithub;

namespace {

constexpr auto answer = &FakeGithub::answer;

// Builds a code by hand, so tests of the wait choose the interval and lifetime without calling
// device_start first.
DeviceCode code_with(uint64_t interval, uint64_t expires_in = 900) {
    DeviceCode c;
    // The space and the ampersand would corrupt a form body if sent raw; the polling test expects
    // them as dev+code%261.
    c.device_code = "dev code&1";
    c.interval = interval;
    c.expires_in = expires_in;
    return c;
}

}  // namespace

TEST(GithubDevice, StartSendsTheClientIdAndReadsTheCode) {
    FakeGithub fake;
    auto code = client_for(fake, std::chrono::milliseconds(1)).device_start();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(code->device_code, "dev-code-1");
    EXPECT_EQ(code->user_code, "WDJB-MJHT");
    EXPECT_EQ(code->verification_uri, "https://github.example/login/device");
    // The JSON form leaves out the device code, although the struct holds it. An interval of 0 is
    // kept as it is and not replaced by the default of 5.
    EXPECT_EQ(json(*code), (json{{"expiresIn", 900},
                                 {"interval", 0},
                                 {"userCode", "WDJB-MJHT"},
                                 {"verificationUri", "https://github.example/login/device"}}));
    auto sent = fake.requests_to("POST", "/login/device/code");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], "client_id=client-1&scope=repo");
    EXPECT_EQ(sent[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(sent[0]["headers"]["user-agent"], "Lumvane");
    EXPECT_EQ(sent[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
}

TEST(GithubDevice, StartAnswers) {
    json base = {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", "v"}};
    // Overlays the extra keys on a copy, so base stays the same for the other rows.
    auto with = [&](json extra) {
        json b = base;
        b.update(extra);
        return b;
    };
    json no_user = base;
    no_user.erase("user_code");
    // A null error marks a row that must succeed; rows with an error ignore the two numbers.
    // Missing, negative, fractional and string intervals all become 5, while 7 is kept. The 404
    // row carries a complete body, which shows that the status alone is enough to fail.
    struct Case {
        json answer;
        uint64_t interval, expires_in;  // expected
        const char* error;              // or this message
    } cases[] = {
        {answer(200, base), 5, 900, nullptr},
        {answer(200, with({{"interval", -1}, {"expires_in", 60}})), 5, 60, nullptr},
        {answer(200, with({{"interval", 2.5}})), 5, 900, nullptr},
        {answer(200, with({{"interval", "7"}})), 5, 900, nullptr},
        {answer(200, with({{"interval", 7}})), 7, 900, nullptr},
        {answer(200, no_user), 0, 0,
         "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo."},
        {json{{"status", 200}, {"raw", "<html>"}}, 0, 0,
         "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo."},
        {answer(404, base), 0, 0,
         "GitHub no ha dado un código de inicio de sesión. Inténtalo de nuevo."},
    };
    json routes = json::array();
    for (const auto& c : cases) routes.push_back(c.answer);
    FakeGithub fake(json{{"routes", {{"POST /login/device/code", routes}}}});
    auto gh = client_for(fake, std::chrono::milliseconds(1));
    for (const auto& c : cases) {
        // Each pass takes the next scripted reply, so an extra request here would shift the rows
        // that follow.
        auto code = gh.device_start();
        if (c.error) {
            ASSERT_FALSE(code) << c.answer.dump();
            EXPECT_EQ(code.error().message, c.error);
            EXPECT_FALSE(code.error().detail);
        } else {
            ASSERT_TRUE(code) << c.answer.dump();
            EXPECT_EQ(code->interval, c.interval) << c.answer.dump();
            EXPECT_EQ(code->expires_in, c.expires_in) << c.answer.dump();
        }
    }
}

TEST(GithubDevice, SlowDownGrowsTheInterval) {
    // The result is the larger of the current interval plus 5 and the interval in the reply: 5
    // with 7 gives 10, 5 with 20 gives 20, and a negative value changes nothing.
    EXPECT_EQ(github::slowed_interval(5, json::object()), 10u);
    EXPECT_EQ(github::slowed_interval(5, json{{"interval", 7}}), 10u);
    EXPECT_EQ(github::slowed_interval(5, json{{"interval", 20}}), 20u);
    EXPECT_EQ(github::slowed_interval(5, json{{"interval", -30}}), 10u);
}

TEST(GithubDevice, WaitReachesTheTokenThroughPendingAndSlowDown) {
    // Pending comes with status 400 and slow_down with 200, so the wait has to go by the error
    // field in the body, not by the status.
    FakeGithub fake(json{{"routes",
                          {{"POST /login/oauth/access_token",
                            {answer(400, {{"error", "authorization_pending"}}),
                             answer(200, {{"error", "slow_down"}}),
                             answer(200, {{"access_token", "gho_secret"}})}}}}});
    const auto unit = std::chrono::milliseconds(20);
    auto token = client_for(fake, unit).wait_for_token(code_with(1), CancelToken{});
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(*token, "gho_secret");

    auto polls = fake.requests_to("POST", "/login/oauth/access_token");
    ASSERT_EQ(polls.size(), 3u);
    // Form encoding turns the space into a plus sign, the ampersand into %26 and each colon of the
    // grant type into %3A.
    EXPECT_EQ(polls[0]["body"],
              "client_id=client-1&device_code=dev+code%261&grant_type=urn%3Aietf%3Aparams%"
              "3Aoauth%3Agrant-type%3Adevice_code");
    // Never faster than asked: one unit after pending, six after slow_down.
    double first_gap = polls[1]["t"].get<double>() - polls[0]["t"].get<double>();
    double second_gap = polls[2]["t"].get<double>() - polls[1]["t"].get<double>();
    // Times are in seconds. With a 20 ms unit the first pause is 1 unit, or 0.020, and slow_down
    // raises the interval from 1 to 6 units, or 0.120. Only lower bounds are checked, so a slow
    // machine cannot fail the test.
    EXPECT_GE(first_gap, 0.020);
    EXPECT_GE(second_gap, 0.120);
}

TEST(GithubDevice, WaitEndings) {
    // Every row must end the wait on its first poll; one that kept polling would use up the next
    // row's reply. An empty token counts as a refusal despite status 200, and an error that is not
    // a string gets the same general message as an unknown one.
    struct Case {
        json answer;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {answer(400, {{"error", "access_denied"}}), ErrorCode::AuthFailed,
         "Has cancelado la autorización en GitHub."},
        {answer(400, {{"error", "expired_token"}}), ErrorCode::AuthFailed,
         "El código ha caducado. Vuelve a pulsar «Conectar GitHub»."},
        {answer(200, {{"access_token", ""}}), ErrorCode::AuthFailed,
         "GitHub no ha aceptado el inicio de sesión. Inténtalo de nuevo."},
        {answer(400, {{"error", "unsupported_grant_type"}}), ErrorCode::AuthFailed,
         "GitHub no ha aceptado el inicio de sesión. Inténtalo de nuevo."},
        {answer(400, {{"error", 5}}), ErrorCode::AuthFailed,
         "GitHub no ha aceptado el inicio de sesión. Inténtalo de nuevo."},
    };
    json routes = json::array();
    for (const auto& c : cases) routes.push_back(c.answer);
    FakeGithub fake(json{{"routes", {{"POST /login/oauth/access_token", routes}}}});
    auto gh = client_for(fake, std::chrono::milliseconds(1));
    for (const auto& c : cases) {
        auto r = gh.wait_for_token(code_with(0), CancelToken{});
        ASSERT_FALSE(r) << c.answer.dump();
        EXPECT_EQ(r.error().code, c.code) << c.answer.dump();
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(GithubDevice, AnExpiredCodeIsNotPolled) {
    FakeGithub fake;
    // A lifetime of 0 has run out before the first poll, so the wait must fail without sending a
    // request.
    auto r = client_for(fake, std::chrono::milliseconds(1))
                 .wait_for_token(code_with(0, /*expires_in=*/0), CancelToken{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "El código ha caducado. Vuelve a pulsar «Conectar GitHub».");
    EXPECT_TRUE(fake.requests_to("POST", "/login/oauth/access_token").empty());
}

TEST(GithubDevice, CancelEndsAPause) {
    FakeGithub fake;
    // One interval lasts a minute: only the cancel can end the wait early.
    auto gh = client_for(fake, std::chrono::minutes(1));
    CancelToken cancel;
    std::thread canceller([&] {
        // Cancelling only once the first poll has reached the fake makes the count of exactly one
        // request below hold; an earlier cancel could end the wait with none.
        fake.wait_for_request("POST", "/login/oauth/access_token");
        cancel.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    auto r = gh.wait_for_token(code_with(1), cancel);
    // Join before any ASSERT: a failed one returns from the test, and destroying a thread that is
    // still joinable terminates the process.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Operación cancelada.");
    // Half of the one-minute pause, which leaves ample room for slow machines yet still proves the
    // pause was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(fake.requests_to("POST", "/login/oauth/access_token").size(), 1u);
}

TEST(GithubDevice, NoConnectionIsANetworkFailure) {
    GitHub gh;
    // Nothing is expected to listen on this loopback port, so the connection itself fails and no
    // HTTP status is involved.
    gh.web_base = "http://127.0.0.1:1";
    gh.http = std::make_shared<HttpClient>();
    auto r = gh.device_start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::NetworkFailed);
    EXPECT_EQ(r.error().message, "No se pudo conectar con GitHub. Comprueba tu conexión.");
    EXPECT_FALSE(r.error().detail);
}
