#include "core/github/github.h"

#include <cstdlib>

#include "base/text.h"
#include "core/base_url.h"
#include "core/defaults.h"

namespace lumvane::core {

using lumvane::base::json;

std::string github_base(const char* env_value, const char* fallback) {
    // Without a library to read addresses with, no address can be checked:
    // the public one is used, and the first request says what is missing.
    if (env_value && lumvane::base::is_valid_utf8(env_value) &&
        is_secure_or_loopback(env_value).value_or(false)) {
        return strip_trailing_slashes(env_value);
    }
    return strip_trailing_slashes(fallback);
}

namespace {

std::string client_id_from(const char* env_value) {
    if (env_value && *env_value && lumvane::base::is_valid_utf8(env_value)) return env_value;
    return defaults::kGithubClientId;
}

}  // namespace

GitHub GitHub::from_env() {
    GitHub g;
    g.web_base = github_base(std::getenv("LUMVANE_GITHUB_WEB"), defaults::kGithubWeb);
    g.api_base = github_base(std::getenv("LUMVANE_GITHUB_API"), defaults::kGithubApi);
    g.client_id = client_id_from(std::getenv("LUMVANE_GITHUB_CLIENT_ID"));
    g.http = std::make_shared<HttpClient>();
    return g;
}

void to_json(json& j, const DeviceCode& code) {
    j = json{{"expiresIn", code.expires_in},
             {"interval", code.interval},
             {"userCode", code.user_code},
             {"verificationUri", code.verification_uri}};
}

void to_json(json& j, const CreatedRepo& repo) {
    j = json{{"cloneUrl", repo.clone_url}, {"url", repo.url}};
}

}  // namespace lumvane::core
