#include "base/json_writer.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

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

// Whether any of the eight bytes of `w` needs a look of its own: a control
// character, the quotation mark, the backslash or a byte of a multi-byte
// sequence.
bool needs_look(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    auto has_zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) |
            (w & kHigh)) != 0;
}

// Appends the escaped body of `s` and reports whether it was valid UTF-8;
// on false, what was appended is to be dropped by the caller.
bool append_escaped(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t run = 0;
    for (size_t i = 0; i < n;) {
        // Most text is plain: skip it a word at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (needs_look(w)) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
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

}  // namespace

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.first) out_.push_back(',');
    level.first = false;
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::signed_number(int64_t n) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_number(uint64_t n) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void JsonWriter::string(std::string_view s) {
    before_value();
    size_t start = out_.size();
    out_.push_back('"');
    if (append_escaped(out_, s)) {
        out_.push_back('"');
        return;
    }
    // Text that is not UTF-8 is rare: it is mended the way the document
    // library mends it, so both forms agree byte for byte.
    out_.resize(start);
    out_ += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void JsonWriter::raw(std::string_view json_text) {
    before_value();
    out_ += json_text;
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back({true, true, {}});
}

void JsonWriter::key(std::string_view k) {
    Level& level = levels_.back();
    if (!level.object || after_key_) throw std::logic_error("JSON key outside an object");
    if (!level.first && k <= level.last_key) {
        throw std::logic_error("JSON key out of order: " + std::string(k));
    }
    level.last_key.assign(k);
    if (!level.first) out_.push_back(',');
    level.first = false;
    size_t start = out_.size();
    out_.push_back('"');
    if (append_escaped(out_, k)) {
        out_.push_back('"');
    } else {
        out_.resize(start);
        out_ += json(std::string(k)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    out_.push_back(':');
    after_key_ = true;
}

void JsonWriter::end_object() {
    levels_.pop_back();
    out_.push_back('}');
    maybe_spill();
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({true, false, {}});
}

void JsonWriter::end_array() {
    levels_.pop_back();
    out_.push_back(']');
    maybe_spill();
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
        case json::value_t::number_float:
        case json::value_t::binary:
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
