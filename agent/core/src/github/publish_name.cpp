// The repository name suggested for a folder.
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

#include "core/github/publish.h"

namespace lumvane::core::publish {

namespace {

// Accents come off the Latin-1 letters whose base is a plain ASCII letter.
// Å, Ý and ÿ are left alone (they become "-" like Æ, Ø or ß), so a name
// keeps to the letters a Spanish speaker reads as accented vowels, Ç and Ñ.
constexpr const char* kStripAccents =
    "[[\\u00C0-\\u00FF]-[\\u00C5\\u00E5\\u00DD\\u00FD\\u00FF]]; NFD; [:Nonspacing Mark:] "
    "Remove; NFC";

std::string without_accents(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> strip(icu::Transliterator::createInstance(
        icu::UnicodeString(kStripAccents, -1, US_INV), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !strip) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    strip->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool kept(UChar32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
}

void trim_edges(std::string& s, bool leading) {
    auto edge = [](char c) { return c == '-' || c == '.'; };
    while (!s.empty() && edge(s.back())) s.pop_back();
    if (!leading) return;
    size_t start = 0;
    while (start < s.size() && edge(s[start])) ++start;
    s.erase(0, start);
}

}  // namespace

std::string suggested_name(std::string_view folder_name) {
    const std::string text = without_accents(folder_name);
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size()), i = 0;
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (kept(c)) {
            out.push_back(static_cast<char>(c));
        } else if (out.empty() || out.back() != '-') {
            out.push_back('-');
        }
    }
    trim_edges(out, /*leading=*/true);
    if (out.size() > 100) out.resize(100);
    trim_edges(out, /*leading=*/false);
    return out.empty() ? "proyecto" : out;
}

}  // namespace lumvane::core::publish
