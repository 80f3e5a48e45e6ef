#pragma once
// The GitHub client: endpoints and the engine's one shared HTTP client.

#include <chrono>
#include <memory>
#include <string>

#include "core/http.h"

namespace lumvane_core {

struct GitHub {
    std::string web_base;
    std::string api_base;
    std::chrono::milliseconds interval_unit{1000};
    std::shared_ptr<HttpClient> http;

    // Reads LUMVANE_GITHUB_WEB and LUMVANE_GITHUB_API; never fails.
    static GitHub from_env();
};

// The base taken from an environment value, or the default: https anywhere,
// plain http only to a loopback host; trailing "/" removed.
std::string github_base(const char* env_value, const char* fallback);

}  // namespace lumvane_core
