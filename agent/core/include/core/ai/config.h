#pragma once
// The AI configuration the app sends: kept exactly as sent, trimmed only when
// a provider is made from it. It holds an API key, so it is never logged.

#include <optional>
#include <string>

#include "base/json.h"

namespace lumvane::core::ai {

struct AiConfig {
    std::string provider;
    std::string api_key;
    std::string model;
    std::optional<std::string> base_url;
};

// "openai"
std::string default_provider();

// Reads the app's JSON object; nothing when the value is not one or a member
// has the wrong type.
std::optional<AiConfig> read_config(const lumvane::base::json& value);

}  // namespace lumvane::core::ai
