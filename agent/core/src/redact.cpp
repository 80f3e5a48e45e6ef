/*
 * Keeps a secret out of text, by masking whole occurrences or by cutting off a beginning of it
 * left at the end.
 */
#include "core/redact.h"

#include <algorithm>

namespace lumvane::core {

std::string redact(std::string_view text, std::string_view secret) {
    // An empty secret would match at every position without advancing, and the loop would never
    // end.
    if (secret.empty()) return std::string(text);
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(secret); at != std::string_view::npos;
         at = text.find(secret, from)) {
        out.append(text.substr(from, at - from));
        out.append("***");
        from = at + secret.size();
    }
    out.append(text.substr(from));
    return out;
}

// Tries the longest beginning first: "abcTO" with secret "TOKEN" gives "abc". The result is a view
// into text.
std::string_view without_secret_start(std::string_view text, std::string_view secret) {
    for (size_t n = std::min(text.size(), secret.size()); n > 0; --n) {
        if (text.ends_with(secret.substr(0, n))) return text.substr(0, text.size() - n);
    }
    return text;
}

}  // namespace lumvane::core
