/*
 * Drives the chat client over real HTTP against a local Python service and checks both sides of
 * the exchange. The service logs each request as a line of JSON, which the tests read back after
 * the call. The model name doubles as the scenario: sending "payment" or "broken" as the model
 * makes the service answer in that way. Most calls go through ai::provider, as a configured user's
 * would, while the tests that need extra headers or a short time limit build the client directly.
 */
#include <gtest/gtest.h>

#include "core/ai/chat_completions.h"
#include "core/ai/provider.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::base::json;
using lumvane::testing::FakeService;
using lumvane::testing::TempDir;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own service and an empty
// log, and requests().at(0) is its own first request.
class ChatService : public ::testing::Test {
  protected:
    ChatService() : log_(tmp_ / "requests.jsonl"), service_("chat_service.py", {log_.string()}) {}

    // The surplus slashes in the base address are deliberate: the logged path must still be
    // /v1/chat/completions. A refusal by ai::provider is returned like a failed call, so callers
    // check one result.
    Result<std::string> ask(const std::string& model, const std::string& key = "sk-test") {
        auto p = ai::provider({"custom", key, model, service_.base_url() + "/v1///"});
        if (!p) return std::move(p).error();
        return (*p)->complete("Sistema", "Usuario");
    }

    std::vector<json> requests() const { return lumvane::testing::read_json_lines(log_); }

    // Headers are logged as a list of [name, value] pairs, which keeps their sending order; an
    // object would lose it.
    static std::vector<std::string> header_names(const json& request) {
        std::vector<std::string> names;
        for (const auto& h : request["headers"]) names.push_back(h[0]);
        return names;
    }

    // Matches the name with its exact case and gives "" when it is absent, so an absent header and
    // an empty one look alike.
    static std::string header(const json& request, const std::string& name) {
        for (const auto& h : request["headers"])
            if (h[0] == name) return h[1];
        return "";
    }

    // Declaration order matters: the log path is built from the folder and the service is started
    // with the log path. Destruction runs backwards, so the service goes before the folder it
    // writes to.
    TempDir tmp_;
    std::filesystem::path log_;
    FakeService service_;
};

}  // namespace

TEST_F(ChatService, SendsExactlyTheModelAndTwoMessagesAndAnswersTheTrimmedText) {
    auto answer = ask("modelo-x", "  sk-test  ");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "Respuesta del servicio.");
    auto sent = requests();
    // One entry also shows that the client does not send the request twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], "/v1/chat/completions");
    // Compared as text, not as parsed JSON, so an added field such as a temperature would fail the
    // test. The keys are in sorted order.
    EXPECT_EQ(sent[0]["body"], R"({"messages":[{"content":"Sistema","role":"system"},)"
                               R"({"content":"Usuario","role":"user"}],"model":"modelo-x"})");
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer sk-test");
    EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
}

TEST_F(ChatService, ExtraHeadersFollowTheKeyInListOrder) {
    // Built directly because ai::provider gives a custom service no extra headers and refuses
    // plain http for the services that have them.
    ai::ChatCompletions client(service_.base_url(), "k", "m",
                               {{"HTTP-Referer", "https://lumvane.app"}, {"X-Title", "Lumvane"}});
    ASSERT_TRUE(client.complete("s", "u"));
    auto names = header_names(requests().at(0));
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n); };
    // A missing name is found as end(), which would make the last comparison pass without X-Title;
    // the other two names need no such check, as end() fails their comparisons.
    ASSERT_NE(at("X-Title"), names.end());
    EXPECT_LT(at("Authorization"), at("HTTP-Referer"));
    EXPECT_LT(at("HTTP-Referer"), at("X-Title"));
}

TEST_F(ChatService, StatusesAndUnusableAnswersBecomeSpanishFailures) {
    struct Case {
        // Sent as the model, and so picks the service's answer.
        const char* model;
        std::string message;
    } cases[] = {
        {"unauthorized", "La clave de API de IA no es válida o ha sido revocada."},
        {"payment", "Tu cuenta del proveedor de IA no tiene saldo suficiente."},
        {"rate-limited", "El proveedor de IA limita las peticiones. Inténtalo en unos segundos."},
        {"broken", "El servicio de IA devolvió un error (500): el modelo se cayó"},
        {"unavailable", "El servicio de IA devolvió un error (503): error desconocido"},
        // A service quoting the key back must not bring it to the screen.
        {"echo-key", "El servicio de IA devolvió un error (400): Incorrect API key provided: ***"},
        {"malformed", "Respuesta de IA vacía."},
        {"no-choices", "Respuesta de IA vacía."},
        {"null-content", "Respuesta de IA vacía."},
    };
    for (const auto& c : cases) {
        auto answer = ask(c.model);
        ASSERT_FALSE(answer) << c.model;
        EXPECT_EQ(answer.error().code, ErrorCode::AiFailed) << c.model;
        EXPECT_EQ(answer.error().message, c.message);
        // The message is all the user gets; no raw service text travels beside it.
        EXPECT_FALSE(answer.error().detail);
    }
}

TEST_F(ChatService, ASlowOrMissingServiceIsUnreachable) {
    ai::ChatCompletions slow(service_.base_url(), "sk-test", "slow", {});
    // Shorter than the service's delay for "slow", so the client has to give up by itself and the
    // test stays quick.
    slow.set_time_limit(std::chrono::milliseconds(300));
    auto late = slow.complete("s", "u");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, ErrorCode::AiFailed);
    // Only the start is fixed, since the rest is the transport's own wording.
    EXPECT_TRUE(late.error().message.starts_with("No se pudo contactar con el servicio de IA: "))
        << late.error().message;

    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once with no wait for a time limit.
    ai::ChatCompletions nobody("http://127.0.0.1:1", "sk-test", "m", {});
    auto refused = nobody.complete("s", "u");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().message.starts_with("No se pudo contactar con el servicio de IA: "));
    EXPECT_EQ(refused.error().message.find("sk-test"), std::string::npos);
}
