/*
 * Finds a version number in free text and prints one back. parse splits the text into words at
 * Unicode blanks and hands them in order to dotted, which checks each dot-separated field with
 * number; the first word that passes wins. A word passes whole or not at all, so "2.1.0-beta" is
 * skipped rather than cut to 2.1.0.
 */
#include "assistant/account/cli_version.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

namespace lumvane::assistant::account::cli::cli_version {

namespace {

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    size_t start = 0;
    bool in_word = false;
    while (i < len) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        // A negative c marks an ill-formed sequence, which stays part of a word and is not tested
        // as a blank.
        bool blank = c >= 0 && u_isUWhiteSpace(c);
        if (blank && in_word) out.push_back(text.substr(start, static_cast<size_t>(at) - start));
        if (!blank && !in_word) start = static_cast<size_t>(at);
        in_word = !blank;
    }
    if (in_word) out.push_back(text.substr(start));
    return out;
}

// An optional "+" or "-" and then only the digits 0 to 9, within 64 bits.
std::optional<std::int64_t> number(std::string_view field) {
    bool plus = !field.empty() && field[0] == '+';
    if (plus) field.remove_prefix(1);
    std::string_view digits = field;
    // Only the digit check skips the minus; field keeps it for from_chars. After a plus no second
    // sign is allowed, so "+-1" fails.
    if (!plus && !digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

std::optional<Version> dotted(std::string_view word) {
    Version out;
    size_t start = 0;
    for (;;) {
        size_t dot = word.find('.', start);
        // At the last field dot is npos, and substr clips the huge length to the end of the word.
        // In "1..2.3" the second field is empty and number refuses it.
        std::optional<std::int64_t> n = number(word.substr(start, dot - start));
        if (!n) return std::nullopt;
        out.push_back(*n);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (out.size() < 3) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
    for (std::string_view word : words(text))
        if (std::optional<Version> v = dotted(word)) return v;
    return std::nullopt;
}

std::string describe(const Version& version) {
    std::string out;
    for (size_t i = 0; i < version.size(); ++i) {
        if (i > 0) out += '.';
        out += std::to_string(version[i]);
    }
    return out;
}

}  // namespace lumvane::assistant::account::cli::cli_version
