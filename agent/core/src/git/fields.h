#pragma once
// Splitting git's machine-readable output into records and fields.

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace lumvane::core::fields {

// At most `max` pieces; the last keeps any further separators.
inline std::vector<std::string_view> split_at_most(
    std::string_view text, char sep, size_t max = std::numeric_limits<size_t>::max()) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < max) {
        size_t cut = text.find(sep);
        if (cut == std::string_view::npos) break;
        out.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    out.push_back(text);
    return out;
}

// Every piece between separators, empty ones dropped.
inline std::vector<std::string_view> non_empty_pieces(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (std::string_view piece : split_at_most(text, sep)) {
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// The blank-separated words of a line; runs of blanks (" \t\v\f\r\n") count as one.
inline std::vector<std::string_view> words(std::string_view text) {
    constexpr std::string_view kBlank = " \t\v\f\r\n";
    std::vector<std::string_view> out;
    size_t i = text.find_first_not_of(kBlank);
    while (i != std::string_view::npos) {
        size_t end = text.find_first_of(kBlank, i);
        out.push_back(text.substr(i, end == std::string_view::npos ? end : end - i));
        i = end == std::string_view::npos ? end : text.find_first_not_of(kBlank, end);
    }
    return out;
}

}  // namespace lumvane::core::fields
