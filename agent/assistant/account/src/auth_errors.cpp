/*
 * Decides by plain substring search whether a text is a sign-in error. A character count first
 * discards long texts; then the lowercased text must hold one of the fixed phrases, or 401
 * together with an authentication word.
 */
#include "assistant/account/auth_errors.h"

#include <unicode/utf8.h>

#include <string>

#include "base/text.h"

namespace lumvane::assistant::account::cli::auth_errors {

namespace {

// Longer texts are the assistant's own answers that merely talk about
// signing in, not the program's error lines.
constexpr size_t kLongestMessage = 400;

size_t characters(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    size_t count = 0;
    while (i < len) {
        UChar32 c;
        // Moves i past one code point; an ill-formed sequence gives a negative c and still counts
        // as a character.
        U8_NEXT(p, i, len, c);
        ++count;
    }
    return count;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (std::string_view n : needles)
        if (text.find(n) != std::string::npos) return true;
    return false;
}

}  // namespace

bool is_auth_error_message(std::string_view text) {
    if (characters(text) >= kLongestMessage) return false;
    std::string lower = lumvane::base::to_lower(text);
    if (contains_any(lower, {"failed to authenticate", "oauth session expired",
                             "oauth token has expired", "please run /login", "invalid api key"}))
        return true;
    // A bare 401 can be any number, so a second word is needed: "401 oauth" matches, "Error 401 en
    // la línea 3" does not.
    return lower.find("401") != std::string::npos &&
           contains_any(lower, {"authenticat", "unauthorized", "oauth"});
}

}  // namespace lumvane::assistant::account::cli::auth_errors
