/*
 * Checks an AiConfig and builds from it the ChatCompletions that will talk to the chosen service.
 * The key comes first, then the URL and model by the rules of each provider, so a missing key is
 * reported before any other mistake. No request is sent here, but checking a given URL needs
 * libcurl and can fail when that cannot be loaded.
 */
#include <memory>

#include "base/text.h"
#include "core/ai/chat_completions.h"
#include "core/ai/provider.h"
#include "core/base_url.h"
#include "core/defaults.h"

namespace lumvane::core::ai {

namespace {

constexpr const char* kInsecureBase = "La URL del servicio de IA debe usar https (o ser local).";

Error invalid(std::string_view message) {
    return Error::make(ErrorCode::InvalidParams, message);
}

// The public services carry the key to another machine: https only.
Result<bool> is_https(const std::string& base) {
    auto parsed = parse_url(base);
    if (!parsed) return std::move(parsed).error();
    // Text that does not parse as a URL gives false, not an error; the error is kept for a URL
    // that could not be examined at all.
    return *parsed && (*parsed)->scheme == "https";
}

}  // namespace

Result<ProviderPtr> provider(AiConfig config) {
    using lumvane::base::trim;
    std::string key(trim(config.api_key));
    if (key.empty()) {
        return Error::make(ErrorCode::AiNotConfigured, "Configura la IA en Ajustes para usarla.");
    }
    // A blank URL counts as none: the public services then use their default address and "custom"
    // is refused.
    std::optional<std::string> given;
    if (config.base_url) {
        std::string base(trim(*config.base_url));
        if (!base.empty()) given = std::move(base);
    }
    std::string model(trim(config.model));

    std::string base;
    ChatCompletions::Headers headers;
    if (config.provider == "openrouter" || config.provider == "openai") {
        bool router = config.provider == "openrouter";
        if (given) {
            auto secure = is_https(*given);
            if (!secure) return std::move(secure).error();
            if (!*secure) return invalid(kInsecureBase);
        }
        base = given ? *given : (router ? defaults::kOpenRouterApi : defaults::kOpenAiApi);
        if (model.empty()) model = router ? "openai/gpt-5.6-luna" : "gpt-5.6-luna";
        if (router) headers = {{"HTTP-Referer", defaults::kProductWeb}, {"X-Title", "Lumvane"}};
    } else if (config.provider == "custom") {
        if (!given) return invalid("Indica la URL del servicio compatible con OpenAI.");
        // A custom service may run on the user's own machine, so plain http is accepted for a
        // loopback host, unlike above.
        auto secure = is_secure_or_loopback(*given);
        if (!secure) return std::move(secure).error();
        if (!*secure) return invalid(kInsecureBase);
        // There is no default to fall back on: the models of an arbitrary service are not known
        // here.
        if (model.empty()) return invalid("Indica el modelo que quieres usar.");
        base = *given;
    } else {
        // Names are compared exactly, so "OpenAI" with capitals ends here too.
        return invalid("Proveedor de IA no soportado: " + config.provider);
    }
    return ProviderPtr(std::make_unique<ChatCompletions>(
        strip_trailing_slashes(base), std::move(key), std::move(model), std::move(headers)));
}

}  // namespace lumvane::core::ai
