/*
 * Gives error codes their names and builds and prints Error values. One table holds the names:
 * variant_name() reads it for logs and streams, and wire_name() derives the JSON spelling from it,
 * so renaming an entry changes both forms.
 */
#include "core/error.h"

#include <array>
#include <cctype>

#include "base/json_writer.h"

namespace lumvane::core {

namespace {
// Indexed by the numeric value of ErrorCode, so the order must follow the enum; a new code needs
// its name at the same position.
constexpr std::array<std::string_view, kErrorCodeCount> kNames = {
    "GitNotFound",     "NotARepository", "NotFound",       "InvalidParams", "GitFailed",
    "AuthFailed",      "NetworkFailed",  "Conflict",       "DirtyWorktree", "NoUpstream",
    "RemoteExists",    "RepoBusy",       "StalePreview",   "Cancelled",     "Timeout",
    "AiNotConfigured", "AiFailed",       "ClaudeNotFound", "Internal",
};

// A quoted string as the wire writes it (text that is not UTF-8 mended).
std::string debug_quote(std::string_view s) {
    std::string out;
    lumvane::base::JsonWriter(out).string(s);
    return out;
}
}  // namespace

std::string_view variant_name(ErrorCode code) {
    // at() throws std::out_of_range for a value outside the table instead of reading past it.
    return kNames.at(static_cast<size_t>(code));
}

std::string wire_name(ErrorCode code) {
    std::string out;
    std::string_view name = variant_name(code);
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Each capital but the first starts a new word: "NotARepository" becomes
        // "NOT_A_REPOSITORY". The cast matters because isupper() is undefined for negative values.
        if (i > 0 && std::isupper(static_cast<unsigned char>(c))) out.push_back('_');
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

Error Error::io(std::string_view description) {
    // Shares the code Internal with database(), so only the prefix of the message tells them
    // apart.
    return make(ErrorCode::Internal,
                std::string("Error de entrada/salida: ") + std::string(description));
}

Error Error::database(std::string_view description) {
    return make(ErrorCode::Internal,
                std::string("Error de base de datos: ") + std::string(description));
}

std::string Error::display() const {
    return std::string(variant_name(code)) + ": " + message;
}

std::string Error::debug() const {
    // Unlike display(), this includes the detail, and quoting escapes the texts so that a quote or
    // line break inside them cannot blur the fields.
    return "Error { code: " + std::string(variant_name(code)) +
           ", message: " + debug_quote(message) +
           ", detail: " + (detail ? "Some(" + debug_quote(*detail) + ")" : std::string("None")) +
           " }";
}

void to_json(lumvane::base::json& j, ErrorCode code) {
    j = wire_name(code);
}

std::ostream& operator<<(std::ostream& os, ErrorCode code) {
    return os << variant_name(code);
}

}  // namespace lumvane::core
