/*
 * Builds the settings for reaching GitHub: each base address comes from an environment variable if
 * it is set, valid UTF-8 and accepted by is_secure_or_loopback, and otherwise from the built-in
 * default, always without trailing slashes.
 */
#include "core/github.h"

#include <cstdlib>

#include "base/text.h"
#include "core/base_url.h"
#include "core/defaults.h"

namespace lumvane_core {

std::string github_base(const char* env_value, const char* fallback) {
    if (env_value && lumvane::base::is_valid_utf8(env_value) && is_secure_or_loopback(env_value)) {
        return strip_trailing_slashes(env_value);
    }
    return strip_trailing_slashes(fallback);
}

GitHub GitHub::from_env() {
    GitHub g;
    g.web_base = github_base(std::getenv("LUMVANE_GITHUB_WEB"), defaults::kGithubWeb);
    g.api_base = github_base(std::getenv("LUMVANE_GITHUB_API"), defaults::kGithubApi);
    g.http = std::make_shared<HttpClient>();
    return g;
}

}  // namespace lumvane_core
