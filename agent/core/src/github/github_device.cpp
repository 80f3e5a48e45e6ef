// The OAuth device authorization grant on the GitHub web base.
#include <limits>
#include <thread>

#include "core/github/github.h"

namespace lumvane::core {

using lumvane::base::json;

namespace {

// Longest single sleep inside pause(), so a cancelled wait ends about 50 ms after the flag is set
// instead of running out the whole polling interval.
constexpr auto kCancelSlice = std::chrono::milliseconds(50);

const char* kCancelled = "Operación cancelada.";
const char* kExpired = "El código ha caducado. Vuelve a pulsar «Conectar GitHub».";
const char* kNotAccepted = "GitHub no ha aceptado el inicio de sesión. Inténtalo de nuevo.";

// Sleeps until the deadline in slices, watching the cancel flag.
Result<Unit> pause(std::chrono::steady_clock::time_point deadline, const CancelToken& cancel) {
    // The flag is tested before the deadline, so a cancel that arrives during the last slice still
    // wins over a normal return. With 120 ms left the sleeps ask for 50, 50 and at most 20 ms; the
    // clock is read again each round because a sleep may overrun.
    for (;;) {
        if (cancel.is_cancelled()) return Error::make(ErrorCode::Cancelled, kCancelled);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Unit{};
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, kCancelSlice));
    }
}

}  // namespace

namespace github {

// Gives the polling interval to use after a slow_down answer: five more than the current one, or
// the interval the answer asks for if that is larger. From 5, an answer asking for 7 gives 10 and
// one asking for 20 gives 20.
uint64_t slowed_interval(uint64_t current, const json& answer) {
    // The test subtracts from the maximum because current + 5 could wrap round to a tiny number,
    // which would speed the polling up instead of slowing it; near the top the value stays at the
    // maximum.
    uint64_t grown = current > std::numeric_limits<uint64_t>::max() - 5
                         ? std::numeric_limits<uint64_t>::max()
                         : current + 5;
    uint64_t asked = non_negative(answer, "interval", 0);
    return asked > grown ? asked : grown;
}

}  // namespace github

// Leaves the HTTP status to its callers: device_start() refuses 400 and above, while
// wait_for_token() judges the body alone.
Result<GithubAnswer> GitHub::login_post(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& params) const {
    HttpRequest req;
    req.method = "POST";
    req.url = web_base + path;
    req.headers = {{"Accept", "application/json"},
                   {"User-Agent", "Lumvane"},
                   {"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = form_encode(params);
    return github::read(http->send(req));
}

Result<DeviceCode> GitHub::device_start() const {
    auto answer = login_post("/login/device/code", {{"client_id", client_id}, {"scope", "repo"}});
    if (!answer) return std::move(answer).error();
    if (answer->status >= 400) {
        return Error::make(ErrorCode::AuthFailed,
                           "GitHub no ha dado un código de inicio de sesión. Inténtalo de nuevo.");
    }
    DeviceCode code;
    // All three strings are required, so one missing member fails the whole start. The two numbers
    // below are handed a default instead.
    for (auto [key, field] :
         {std::pair{"device_code", &code.device_code}, std::pair{"user_code", &code.user_code},
          std::pair{"verification_uri", &code.verification_uri}}) {
        const json* v = github::string_member(answer->body, key);
        if (!v) return Error::make(ErrorCode::GitFailed, github::kUnexpectedAnswer);
        *field = v->get<std::string>();
    }
    code.expires_in = github::non_negative(answer->body, "expires_in", 900);
    code.interval = github::non_negative(answer->body, "interval", 5);
    return code;
}

// Blocks the calling thread until there is a token, a final error, a cancel or an expiry. The
// first request goes out at once; pause() runs only after an answer that lets the polling go on.
Result<std::string> GitHub::wait_for_token(const DeviceCode& code,
                                           const CancelToken& cancel) const {
    const auto start = std::chrono::steady_clock::now();
    // Compared in seconds as a double so a huge lifetime cannot overflow.
    const double lifetime = static_cast<double>(code.expires_in);
    uint64_t interval = code.interval;
    for (;;) {
        if (cancel.is_cancelled()) return Error::make(ErrorCode::Cancelled, kCancelled);
        // Expiry is measured from the entry to this method and tested before each request, so a
        // pause that outlasts the lifetime ends in kExpired without another request.
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() > lifetime) return Error::make(ErrorCode::AuthFailed, kExpired);

        auto answer = login_post("/login/oauth/access_token",
                                 {{"client_id", client_id},
                                  {"device_code", code.device_code},
                                  {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
        if (!answer) return std::move(answer).error();
        // Only the body counts: GitHub answers pending states with various statuses.
        const json& body = answer->body;
        if (const json* token = github::string_member(body, "access_token")) {
            // An empty token does not count as success: control falls through to the "error"
            // member, and without one the login ends as kNotAccepted.
            if (!token->get_ref<const std::string&>().empty()) return token->get<std::string>();
        }
        const json* error = github::string_member(body, "error");
        if (!error) return Error::make(ErrorCode::AuthFailed, kNotAccepted);
        const auto& what = error->get_ref<const std::string&>();
        // Only slow_down and authorization_pending reach the pause below; any other error ends the
        // login. The raised interval lives outside the loop, so it holds for later rounds and a
        // second slow_down builds on it, 5 to 10 to 15.
        if (what == "slow_down") {
            interval = github::slowed_interval(interval, body);
        } else if (what == "expired_token") {
            return Error::make(ErrorCode::AuthFailed, kExpired);
        } else if (what == "access_denied") {
            return Error::make(ErrorCode::AuthFailed, "Has cancelado la autorización en GitHub.");
        } else if (what != "authorization_pending") {
            return Error::make(ErrorCode::AuthFailed, kNotAccepted);
        }
        auto wait = interval_unit * static_cast<uint32_t>(interval);
        LV_TRY(pause(std::chrono::steady_clock::now() + wait, cancel));
    }
}

}  // namespace lumvane::core
