/*
 * Builds a zip archive in memory: one pass over the names grows the local headers and the central
 * directory side by side, and an end record closes them.
 */
#include "testing/archives.h"

#include <cstdint>

namespace lumvane::testing {

std::string zip_of(const std::vector<std::string>& names) {
    // Lowest byte first, as zip stores numbers: le(10, 2) gives 0A 00.
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string local;
    std::string central;
    for (const std::string& name : names) {
        // Taken before this header is appended, as the central record must point at its start: 0
        // for the first entry, 31 for the second after a one-letter name.
        const auto offset = static_cast<uint32_t>(local.size());
        local += le(0x04034b50, 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                 le(0, 4) + le(0, 4) + le(static_cast<uint32_t>(name.size()), 2) + le(0, 2) + name;
        central += le(0x02014b50, 4) + le(20, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                   le(0, 4) + le(0, 4) + le(0, 4) + le(static_cast<uint32_t>(name.size()), 2) +
                   le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + name;
    }
    const auto count = static_cast<uint32_t>(names.size());
    return local + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) +
           le(static_cast<uint32_t>(central.size()), 4) +
           le(static_cast<uint32_t>(local.size()), 4) + le(0, 2);
}

}  // namespace lumvane::testing
