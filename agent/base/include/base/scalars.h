#pragma once
// UTF-8 read one scalar at a time, stray bytes included, for the scanners that must not
// stop at invalid text.

#include <cstddef>
#include <string_view>

namespace lumvane::base::scalars {

// The scalar at byte `i` and its length (a stray byte counts alone).
inline char32_t scalar_at(std::string_view s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b >= 0x80 && b < 0xC0) len = 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) return b;
    char32_t c = b & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

// Unicode white space.
inline bool blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace lumvane::base::scalars
