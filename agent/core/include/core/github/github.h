#pragma once
// The GitHub client: the device sign-in on the web base, the signed-in user and
// repository creation on the REST base, through the engine's one HTTP client.
// It keeps no state between calls; the account and the pending code live with
// the callers. The token only ever travels in the Authorization header.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/http.h"

namespace lumvane::core {

// The answer of the device authorization request.
struct DeviceCode {
    std::string device_code;  // stays in the engine
    std::string user_code;
    std::string verification_uri;
    uint64_t expires_in = 900;  // seconds
    uint64_t interval = 5;      // in GitHub::interval_unit
};
// {"expiresIn", "interval", "userCode", "verificationUri"}; never the device code.
void to_json(lumvane::base::json& j, const DeviceCode& code);

// The repository GitHub made for publishing.
struct CreatedRepo {
    std::string url;
    std::string clone_url;
};
// {"cloneUrl", "url"}
void to_json(lumvane::base::json& j, const CreatedRepo& repo);

// One answer: the HTTP status and the body as JSON (null when empty or not JSON).
struct GithubAnswer {
    uint16_t status = 0;
    lumvane::base::json body;
};

struct GitHub {
    std::string web_base;
    std::string api_base;
    // The app's OAuth registration at GitHub.
    std::string client_id;
    // GitHub's polling interval is counted in this unit (one second outside tests).
    std::chrono::milliseconds interval_unit{1000};
    std::shared_ptr<HttpClient> http;

    // Reads LUMVANE_GITHUB_WEB, LUMVANE_GITHUB_API and LUMVANE_GITHUB_CLIENT_ID;
    // never fails.
    static GitHub from_env();

    // Form POST to the web base (both device-flow endpoints).
    Result<GithubAnswer> login_post(
        const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& params) const;
    Result<DeviceCode> device_start() const;
    // Polls until GitHub hands out the token, refuses, the code expires or
    // `cancel` is set (seen within 50 ms while pausing).
    Result<std::string> wait_for_token(const DeviceCode& code, const CancelToken& cancel) const;
    // The login of the token's user.
    Result<std::string> user(const std::string& token) const;
    Result<CreatedRepo> create_repo(const std::string& token, const std::string& name,
                                    const std::string& description, bool is_private) const;

  private:
    Result<GithubAnswer> rest(const std::string& method, const std::string& path,
                              const std::string& token, std::string body) const;
};

// The base taken from an environment value, or the default: https anywhere,
// plain http only to a loopback host; trailing "/" removed.
std::string github_base(const char* env_value, const char* fallback);

namespace github {

inline constexpr const char* kUnexpectedAnswer =
    "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo.";
inline constexpr const char* kReconnect =
    "Vuelve a conectar la cuenta de GitHub en Ajustes › Cuentas.";

// A transport failure becomes NETWORK_FAILED; otherwise the status and the parsed body.
Result<GithubAnswer> read(const Result<HttpResponse>& outcome);
// 401/403: AUTH_FAILED; other statuses from 400: GIT_FAILED quoting GitHub.
Result<Unit> check_status(uint16_t status, const lumvane::base::json& body,
                          const std::string& secret);
// GitHub's "message" (or "error desconocido") with `secret` replaced by "***".
std::string github_message(const lumvane::base::json& body, const std::string& secret);
Result<Unit> validate_repo_name(std::string_view name);
// The polling interval after a "slow_down" answer.
uint64_t slowed_interval(uint64_t current, const lumvane::base::json& answer);
// The member when it is a string, else null.
const lumvane::base::json* string_member(const lumvane::base::json& body, const char* key);
// A member read as a non-negative integer, or the fallback.
uint64_t non_negative(const lumvane::base::json& body, const char* key, uint64_t fallback);

}  // namespace github

}  // namespace lumvane::core
