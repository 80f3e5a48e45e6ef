#include "base/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumvane::base {

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (which is at least
// 0x80), or 0 when it is not one: overlong forms, surrogates and code points
// above U+10FFFF are not.
size_t utf8_sequence(const unsigned char* s, size_t i, size_t n) {
    unsigned char c = s[i];
    auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        unsigned char c1 = s[i + 1];
        if (c == 0xE0 && c1 < 0xA0) return 0;
        if (c == 0xED && c1 > 0x9F) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        unsigned char c1 = s[i + 1];
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 > 0x8F) return 0;
        return 4;
    }
    return 0;
}

// What stands for a byte below 0x20, the quotation mark or the backslash.
void escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(u, 6);
        }
    }
}

// One bit (the top one) per byte of `w` that needs a look of its own: a
// control character, the quotation mark, the backslash or a byte of a
// multi-byte sequence. A borrow can only mark bytes above one that is marked
// rightly, so the lowest mark is exact.
uint64_t special_bytes(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    auto has_zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) | (w & kHigh);
}

// The bytes written as they are: printable ASCII but the quotation mark and
// the backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

// How many bytes at the start of `p` are plain. Most text is: it is skipped
// sixteen bytes at a time where the processor has SSE2, then a word at a
// time; the last bytes are read again with the block that ends at the text's
// end, which is exact because the bytes before them are plain.
size_t plain_run(const unsigned char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        auto first_special = [&](size_t at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            // Signed, bytes from 0x80 up are below the space too.
            __m128i special =
                _mm_or_si128(_mm_cmplt_epi8(v, space),
                             _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            return mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
        };
        for (; i + 16 <= n; i += 16) {
            size_t at = first_special(i);
            if (at < 16) return i + at;
        }
        if (i == n) return n;
        return n - 16 + first_special(n - 16);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) {
            auto first_special = [&](size_t at) {
                uint64_t w;
                std::memcpy(&w, p + at, 8);
                uint64_t marks = special_bytes(w);
                return marks == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(marks) / 8);
            };
            for (; i + 8 <= n; i += 8) {
                size_t at = first_special(i);
                if (at < 8) return i + at;
            }
            if (i == n) return n;
            return n - 8 + first_special(n - 8);
        }
        if (n >= 4) {
            // Two overlapping halves: no mark in either means all plain.
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            if (special_bytes(lo | (uint64_t{hi} << 32)) == 0) return n;
        }
    }
    while (i < n && kPlain[p[i]]) ++i;
    return i;
}

// Appends the escaped body of `s`, whose first `from` bytes are plain, and
// reports whether it was valid UTF-8; on false, what was appended is to be
// dropped by the caller.
bool append_escaped(std::string& out, std::string_view s, size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t run = 0;
    for (size_t i = from; i < n;) {
        i += plain_run(p + i, n - i);
        if (i >= n) break;
        unsigned char c = p[i];
        if (c >= 0x80) {
            size_t len = utf8_sequence(p, i, n);
            if (len == 0) return false;
            i += len;
            continue;
        }
        out.append(s.data() + run, i - run);
        escape(out, c);
        run = ++i;
    }
    out.append(s.data() + run, n - run);
    return true;
}

// Tokens up to this size go out in one append, built on the stack: many
// small appends cost more than the bytes they copy.
constexpr size_t kSmall = 128;

}  // namespace

bool JsonWriter::comma_before_value() {
    if (after_key_) {
        after_key_ = false;
        return false;
    }
    if (levels_.empty()) return false;
    Level& level = levels_.back();
    bool comma = !level.first;
    level.first = false;
    return comma;
}

void JsonWriter::put(bool comma, std::string_view token) {
    if (token.size() < kSmall) {
        char buf[kSmall];
        buf[0] = ',';
        std::memcpy(buf + comma, token.data(), token.size());
        out_.append(buf, comma + token.size());
        return;
    }
    if (comma) out_.push_back(',');
    out_.append(token);
}

bool JsonWriter::put_string(bool comma, std::string_view s, bool colon) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t plain = plain_run(p, s.size());
    if (plain == s.size() && s.size() + 4 <= kSmall) {
        char buf[kSmall];
        size_t n = 0;
        if (comma) buf[n++] = ',';
        buf[n++] = '"';
        std::memcpy(buf + n, s.data(), s.size());
        n += s.size();
        buf[n++] = '"';
        if (colon) buf[n++] = ':';
        out_.append(buf, n);
        return true;
    }
    if (comma) out_.push_back(',');
    size_t start = out_.size();
    out_.push_back('"');
    if (append_escaped(out_, s, plain)) {
        out_.push_back('"');
    } else {
        // Text that is not UTF-8 is rare: it is mended the way the document
        // library mends it, so both forms agree byte for byte.
        out_.resize(start);
        out_ += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (colon) out_.push_back(':');
    return plain == s.size();
}

void JsonWriter::null() {
    put(comma_before_value(), "null");
}

void JsonWriter::boolean(bool b) {
    put(comma_before_value(), b ? "true" : "false");
}

void JsonWriter::signed_number(int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    put(comma_before_value(), std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void JsonWriter::unsigned_number(uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    put(comma_before_value(), std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void JsonWriter::string(std::string_view s) {
    put_string(comma_before_value(), s, false);
}

void JsonWriter::raw(std::string_view json_text) {
    put(comma_before_value(), json_text);
}

void JsonWriter::open(char bracket, bool object) {
    put(comma_before_value(), std::string_view(&bracket, 1));
    Level level;
    level.object = object;
    level.keys_mark = keys_.size();
    levels_.push_back(level);
}

void JsonWriter::close(char bracket) {
    keys_.resize(levels_.back().keys_mark);
    levels_.pop_back();
    out_.push_back(bracket);
    maybe_spill();
}

void JsonWriter::spill() {
    // The open objects' last keys leave with the output: they are kept
    // apart first, outermost first.
    std::string kept;
    for (Level& level : levels_) {
        std::string_view key = last_key(level);
        level.keys_mark = kept.size();
        if (level.object && !level.first) {
            level.key_at = kept.size();
            kept.append(key);
            level.key_in_out = false;
        }
    }
    keys_ = std::move(kept);
    flush_(out_);
    out_.clear();
}

void JsonWriter::begin_object() {
    open('{', true);
}

void JsonWriter::key(std::string_view k) {
    Level& level = levels_.back();
    if (!level.object || after_key_) throw std::logic_error("JSON key outside an object");
    if (!level.first && k <= last_key(level)) {
        throw std::logic_error("JSON key out of order: " + std::string(k));
    }
    bool comma = !level.first;
    level.first = false;
    size_t at = out_.size() + comma + 1;
    if (put_string(comma, k, true)) {
        level.key_in_out = true;
        level.key_at = at;
    } else {
        keys_.resize(level.keys_mark);
        keys_.append(k);
        level.key_in_out = false;
        level.key_at = level.keys_mark;
    }
    level.key_size = k.size();
    after_key_ = true;
}

void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::begin_array() {
    open('[', false);
}

void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::value(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            null();
            return;
        case json::value_t::boolean:
            boolean(v.get<bool>());
            return;
        case json::value_t::number_integer:
            number(v.get<int64_t>());
            return;
        case json::value_t::number_unsigned:
            number(v.get<uint64_t>());
            return;
        case json::value_t::binary:
            if (auto literal = raw_number_text(v)) {
                raw(*literal);
                return;
            }
            [[fallthrough]];
        case json::value_t::number_float:
            // Shortest round-trip form, exactly as the library prints it.
            raw(v.dump(-1, ' ', false, json::error_handler_t::replace));
            return;
        case json::value_t::string:
            string(v.get_ref<const std::string&>());
            return;
        case json::value_t::array:
            begin_array();
            for (const auto& item : v) value(item);
            end_array();
            return;
        case json::value_t::object:
            // Its keys are kept in ascending order already.
            begin_object();
            for (const auto& [k, item] : v.items()) {
                key(k);
                value(item);
            }
            end_object();
            return;
    }
}

}  // namespace lumvane::base
