/*
 * Follows the AI settings from JSON to a ready client without making a connection. read_config
 * checks only types and fills in defaults, keeping blanks as they came; ai::provider then trims,
 * applies the rules on keys, addresses and models, and builds the client. The tables pair each
 * configuration with the exact refusal, or with the address, model and headers the client ends up
 * with.
 */
#include <gtest/gtest.h>

#include "core/ai/chat_completions.h"
#include "core/ai/config.h"
#include "core/ai/provider.h"
#include "core/defaults.h"

using namespace lumvane::core;
using lumvane::base::json;

TEST(AiConfigReading, DefaultsAndTypes) {
    auto empty = ai::read_config(json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->provider, "openai");
    EXPECT_EQ(empty->api_key, "");
    EXPECT_EQ(empty->model, "");
    EXPECT_FALSE(empty->base_url);

    // Blanks are kept at this stage, an unknown key is ignored and a null address counts as none.
    auto kept = ai::read_config(json{{"provider", " custom "},
                                     {"apiKey", " k "},
                                     {"model", "m"},
                                     {"baseUrl", nullptr},
                                     {"other", 1}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->provider, " custom ");
    EXPECT_EQ(kept->api_key, " k ");
    EXPECT_FALSE(kept->base_url);

    // Null is accepted for baseUrl alone: a null apiKey is refused, as is a wrong type in any of
    // the fields or a document that is not an object.
    for (const json& bad :
         {json(nullptr), json("x"), json(3), json(true), json::array(), json{{"apiKey", nullptr}},
          json{{"provider", 1}}, json{{"model", false}}, json{{"baseUrl", 5}}}) {
        EXPECT_FALSE(ai::read_config(bad)) << bad.dump();
    }
}

namespace {

// The values are listed in the order of AiConfig's members, so reordering those would silently
// swap strings here.
ai::AiConfig config(std::string provider, std::string key, std::string model = "",
                    std::optional<std::string> base = std::nullopt) {
    return {std::move(provider), std::move(key), std::move(model), std::move(base)};
}

}  // namespace

// Several cases break two rules at once to fix which one is reported. The key comes first, so
// "OpenAI" with a blank key is not configured rather than unsupported; then the provider's name,
// the address, and last the model.
TEST(AiProvider, RefusalsInTheirOrder) {
    const std::string https = "La URL del servicio de IA debe usar https (o ser local).";
    struct Case {
        ai::AiConfig config;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {config("openai", ""), ErrorCode::AiNotConfigured,
         "Configura la IA en Ajustes para usarla."},
        {config("OpenAI", "  \t"), ErrorCode::AiNotConfigured,
         "Configura la IA en Ajustes para usarla."},
        {config("OpenAI", "k"), ErrorCode::InvalidParams, "Proveedor de IA no soportado: OpenAI"},
        {config("custom", "k"), ErrorCode::InvalidParams,
         "Indica la URL del servicio compatible con OpenAI."},
        {config("custom", "k", "", "   "), ErrorCode::InvalidParams,
         "Indica la URL del servicio compatible con OpenAI."},
        {config("custom", "k", "", "http://192.168.1.5/v1"), ErrorCode::InvalidParams, https},
        {config("custom", "k", "m", "http://localhost.example.com/v1"), ErrorCode::InvalidParams,
         https},
        {config("custom", "k", "m", "http://127.0.0.1.example.com/v1"), ErrorCode::InvalidParams,
         https},
        {config("custom", "k", "m", "ftp://127.0.0.1/v1"), ErrorCode::InvalidParams, https},
        {config("custom", "k", " ", "https://ai.example/v1"), ErrorCode::InvalidParams,
         "Indica el modelo que quieres usar."},
        // The public services carry the key elsewhere: never over plain http.
        {config("openai", "k", "", "http://127.0.0.1:9/v1"), ErrorCode::InvalidParams, https},
        {config("openrouter", "k", "", "http://example.com/v1"), ErrorCode::InvalidParams, https},
    };
    for (const auto& c : cases) {
        auto p = ai::provider(c.config);
        ASSERT_FALSE(p) << c.message;
        EXPECT_EQ(p.error().code, c.code) << c.message;
        EXPECT_EQ(p.error().message, c.message);
        // Refusals carry nothing beyond the message.
        EXPECT_FALSE(p.error().detail);
    }
}

TEST(AiProvider, BasesModelsAndHeaders) {
    struct Case {
        // A blank model falls back to the service's default here, whereas a custom service has
        // none and was refused above. An address given for "openai" replaces the default one.
        ai::AiConfig config;
        std::string base;
        std::string model;
        ai::ChatCompletions::Headers headers;
    } cases[] = {
        {config("openai", " k ", "  "), defaults::kOpenAiApi, "gpt-5.6-luna", {}},
        {config("openrouter", "k"),
         defaults::kOpenRouterApi,
         "openai/gpt-5.6-luna",
         {{"HTTP-Referer", defaults::kProductWeb}, {"X-Title", "Lumvane"}}},
        {config("openai", "k", " gpt-x ", " https://proxy.example/v1/// "),
         "https://proxy.example/v1",
         "gpt-x",
         {}},
        {config("custom", "k", " m ", "http://localhost:8080/v1"),
         "http://localhost:8080/v1",
         "m",
         {}},
        {config("custom", "k", "m", "http://127.0.0.1:1234///"), "http://127.0.0.1:1234", "m", {}},
        {config("custom", "k", "m", "http://[::1]:1/"), "http://[::1]:1", "m", {}},
    };
    for (const auto& c : cases) {
        auto p = ai::provider(c.config);
        ASSERT_TRUE(p) << p.error().message;
        // ai::provider returns the general interface, which hides the settings compared below. The
        // cast gives null for any other kind of provider, so it is checked before use.
        auto* chat = dynamic_cast<ai::ChatCompletions*>(p->get());
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->base_url(), c.base);
        EXPECT_EQ(chat->model(), c.model);
        EXPECT_EQ(chat->headers(), c.headers);
    }
}
