/*
 * Checks, mends, trims, splits and formats text held as UTF-8 bytes that may be ill-formed. The
 * forward loops decode with ICU's U8_NEXT, which moves its index past a whole sequence and gives a
 * negative value for an ill-formed one. displayable() first mends its input with lossy_utf8(),
 * then filters it line by line. The trimming and splitting functions return views into the
 * caller's bytes, which must outlive the results.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>

namespace lumvane::base {

namespace {

// How many bytes from `from` on are plain ASCII, read eight at a time: git's
// output is mostly ASCII, and those bytes need no decoding.
size_t ascii_run(std::string_view bytes, size_t from) {
    size_t i = from;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 8 <= bytes.size()) {
        uint64_t word;
        // memcpy because the address need not be aligned for a uint64_t. The mask tests the top
        // bit of all eight bytes at once, so byte order does not matter.
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & kHigh) break;
        i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i - from;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t len = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) {
            // U+FFFD, once for each ill-formed stretch; U8_NEXT has already moved i past it, so
            // the loop goes on with what follows.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, static_cast<size_t>(i - start));
        }
    }
    return out;
}

std::string lossy_utf8_path(const std::filesystem::path& p) {
    return lossy_utf8(p.native());
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int64_t len = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < len) {
        i += static_cast<int64_t>(ascii_run(bytes, static_cast<size_t>(i)));
        if (i >= len) break;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

namespace {

// Needs pos < s.size(), at the start of a sequence. The width is set for spaces and non-spaces
// alike, since trim_end() steps by it; an ill-formed sequence is not a space, so trimming stops
// there.
bool is_space_at(std::string_view s, size_t pos, size_t& width) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(p, i, len, c);
    width = static_cast<size_t>(i) - pos;
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_start(std::string_view s) {
    size_t pos = 0, w = 0;
    while (pos < s.size() && is_space_at(s, pos, w)) pos += w;
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    // Walk forward remembering where the trailing run of spaces begins.
    size_t pos = 0, w = 0, cut = 0;
    // cut moves only past a non-space: for "a b  " it goes to 1, stays there over the inner space,
    // then goes to 3, giving "a b". Text of spaces alone leaves it at 0, an empty view.
    while (pos < s.size()) {
        bool sp = is_space_at(s, pos, w);
        pos += w;
        if (!sp) cut = pos;
    }
    return s.substr(0, cut);
}

std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string_view trim_if(std::string_view s, bool (*trimmed)(char32_t)) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < len) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(p, next, len, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c))) break;
        start = next;
    }
    int32_t end = len;
    // start is the lower bound for U8_PREV too, so the two ends cannot cross. When the first loop
    // took everything, this one does not run and the view is empty.
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, start, prev, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

size_t count_scalars(std::string_view s) {
    // Every byte that is not a continuation byte starts a scalar (or is a
    // stray byte, which counts on its own).
    size_t n = 0;
    // Only continuation bytes, 10xxxxxx, give 0x80 under the mask: "ñ" is C3 B1 and adds 1.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
    // Normalizing starts from mended text, which is also the answer if ICU fails at either step: a
    // half-written out is never returned.
    std::string valid = lossy_utf8(s);
    if (U_FAILURE(status)) return valid;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
    norm->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                        nullptr, status);
    return U_FAILURE(status) ? valid : out;
}

std::string to_lower(std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // The root locale keeps the result independent of the system's language: under a Turkish one
    // "I" would lower to a dotless i. The byte length may change, so offsets into s do not carry
    // over to the result.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// n line feeds give n + 1 pieces: "" gives one empty piece, "a\n" gives "a" and "". A carriage
// return stays in its piece, unlike in split_lines().
std::vector<std::string_view> split_at_newlines(std::string_view s) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

// A line feed ends a line rather than separating two: "" gives no lines and "a\r\nb\n" gives "a"
// and "b". An empty line in the middle is kept.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        std::string_view line =
            nl == std::string_view::npos ? s.substr(start) : s.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the colour or cursor sequence "ESC [ parameters final" at
// the start of `s`, or 0 when none starts there.
size_t control_sequence(std::string_view s) {
    if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3f) ++i;
    // For "\x1b[31m" i stops at 4, on the m, and the length is 5. A sequence cut short gives 0,
    // and the caller then marks just the ESC and shows the rest as text.
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7e) return i + 1;
    return 0;
}

// Whether a character beyond ASCII can reach a reader as it is: letters,
// marks, numbers, punctuation, symbols and spaces. Everything else is out:
// the C1 controls, the format characters (the bidirectional controls, which
// reorder what a line shows; zero-width spaces and joiners, the byte-order
// mark: characters no reader sees), the line and paragraph separators (a
// plain-text view breaks the line there), private-use and unassigned ones.
bool shown_as_is(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_SPACE_SEPARATOR:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_CONNECTOR_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            return true;
        default:
            return false;
    }
}

// One line of valid UTF-8, without its line feed, appended as it can be
// shown.
void append_displayable_line(std::string& out, std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only what follows the last carriage return is kept, as when a progress line rewrites itself:
    // "10%\r50%" gives "50%". The trailing ones had to go first, or "50%\r" would come out empty.
    const size_t cr = line.rfind('\r');
    if (cr != std::string_view::npos) line.remove_prefix(cr + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const int64_t len = static_cast<int64_t>(line.size());
    int64_t i = 0;
    while (i < len) {
        const auto c = static_cast<unsigned char>(line[static_cast<size_t>(i)]);
        if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const int64_t start = i;
            UChar32 scalar;
            U8_NEXT(bytes, i, len, scalar);
            if (scalar >= 0 && shown_as_is(scalar)) {
                out.append(line.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
            } else {
                out.append(kReplacement);
            }
            continue;
        }
        // Here c is a control character below 0x20 other than tab, or 0x7f. A whole sequence is
        // dropped without a mark.
        if (const size_t skip = control_sequence(line.substr(static_cast<size_t>(i)))) {
            i += static_cast<int64_t>(skip);
            continue;
        }
        out.append(kReplacement);
        ++i;
    }
}

}  // namespace

std::string displayable(std::string_view bytes) {
    const std::string text = lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    for (;;) {
        const size_t nl = rest.find('\n');
        append_displayable_line(out, rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        out.push_back('\n');
        rest.remove_prefix(nl + 1);
    }
    return out;
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto it = args.begin();
    size_t i = 0;
    while (i < pattern.size()) {
        // An argument goes out as it is and is not searched for "{}" again. Placeholders beyond
        // the last argument stay as text: "{} de {}" with "3" gives "3 de {}". Arguments left over
        // are ignored.
        if (it != args.end() && pattern.compare(i, 2, "{}") == 0) {
            out.append(*it++);
            i += 2;
        } else {
            out.push_back(pattern[i++]);
        }
    }
    return out;
}

}  // namespace lumvane::base
