#include "core/ai/config.h"

#include "base/text.h"

namespace lumvane::core::ai {

using lumvane::base::json;

std::string default_provider() {
    return "openai";
}

namespace {

// A present member must be a string; an absent one keeps the default.
bool read_text(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// A key goes into an HTTP header: a line break inside it would add headers of
// its own. The blanks around it are trimmed later, so they do not count.
bool fits_in_header(std::string_view key) {
    for (unsigned char c : lumvane::base::trim(key)) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::optional<AiConfig> read_config(const json& value) {
    if (!value.is_object()) return std::nullopt;
    AiConfig config{default_provider(), "", "", std::nullopt};
    if (!read_text(value, "provider", config.provider) ||
        !read_text(value, "apiKey", config.api_key) || !read_text(value, "model", config.model)) {
        return std::nullopt;
    }
    if (!fits_in_header(config.api_key)) return std::nullopt;
    auto base = value.find("baseUrl");
    if (base != value.end() && !base->is_null()) {
        if (!base->is_string()) return std::nullopt;
        config.base_url = base->get<std::string>();
    }
    return config;
}

}  // namespace lumvane::core::ai
