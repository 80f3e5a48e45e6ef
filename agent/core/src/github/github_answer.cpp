// Reading GitHub's answers and judging their statuses.
#include "base/text.h"
#include "core/github/github.h"
#include "core/redact.h"

namespace lumvane::core::github {

using lumvane::base::json;

// Any response that arrived is a success here, even a 404 or 500; check_status judges the status
// afterwards.
Result<GithubAnswer> read(const Result<HttpResponse>& outcome) {
    // The transport's own words are dropped: they add nothing the user can act on.
    if (!outcome && outcome.error().code == ErrorCode::NetworkFailed) {
        return Error::make(ErrorCode::NetworkFailed,
                           "No se pudo conectar con GitHub. Comprueba tu conexión.");
    }
    if (!outcome) return outcome.error();
    GithubAnswer answer;
    answer.status = static_cast<uint16_t>(outcome->status);
    answer.body = json::parse(outcome->body, nullptr, /*allow_exceptions=*/false);
    // A body that is not JSON, such as an HTML page, becomes null, so the lookups below find no
    // object and use their fallbacks.
    if (answer.body.is_discarded()) answer.body = nullptr;
    return answer;
}

std::string github_message(const json& body, const std::string& secret) {
    std::string text = "error desconocido";
    if (body.is_object()) {
        auto it = body.find("message");
        if (it != body.end() && it->is_string()) text = it->get<std::string>();
    }
    // The text comes from outside and ends up in an error shown to the user, so the secret is
    // redacted first.
    return lumvane::core::redact(text, secret);
}

Result<Unit> check_status(uint16_t status, const json& body, const std::string& secret) {
    // Tested before the general case so that both statuses ask the user to reconnect instead of
    // quoting GitHub's message.
    if (status == 401 || status == 403) return Error::make(ErrorCode::AuthFailed, kReconnect);
    if (status < 400) return Unit{};
    return Error::make(
        ErrorCode::GitFailed,
        lumvane::base::format("GitHub devolvió un error ({}): {}",
                              {std::to_string(status), github_message(body, secret)}));
}

Result<Unit> validate_repo_name(std::string_view name) {
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    // "." and ".." pass the character test but are folder references, so they are refused by name.
    bool ok = !name.empty() && name.size() <= 100 && name != "." && name != "..";
    for (char c : name) ok = ok && allowed(c);
    if (ok) return Unit{};
    return Error::make(ErrorCode::InvalidParams,
                       "El nombre del repo solo puede tener letras sin acentos, números, «.», "
                       "«_» y «-» (máximo 100).");
}

// The pointer looks into `body`, so it is valid only while that object lives unchanged.
const json* string_member(const json& body, const char* key) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    return (it != body.end() && it->is_string()) ? &*it : nullptr;
}

uint64_t non_negative(const json& body, const char* key, uint64_t fallback) {
    if (!body.is_object()) return fallback;
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) return fallback;
    // Unsigned values are taken first, since those above the int64_t range would not survive the
    // signed read. A stored -5 gives the fallback, and so does 2.0, which is not an integer type.
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    int64_t v = it->get<int64_t>();
    return v < 0 ? fallback : static_cast<uint64_t>(v);
}

}  // namespace lumvane::core::github
