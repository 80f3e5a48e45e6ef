#pragma once
// Small helpers shared by the readers of the assistant's definition files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace lumvane::assistant::catalog::common {

// The blank characters of definition files: tab, space and the Unicode space
// separators. Line ends (including "\r") are never blank here.
bool is_space(char32_t c);

// The text without leading and trailing blank characters (es_espacio).
std::string_view trim_spaces(std::string_view text);

// The file name's extension without the dot, or "" (invalid UTF-8 replaced).
std::string extension(const std::filesystem::path& path);
// The file name without its extension, or "" (invalid UTF-8 replaced).
std::string without_extension(const std::filesystem::path& path);

// Full paths of the folder's entries in ascending byte order of their names;
// a missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder);

// The elements of a list whose elements are all objects; nothing for any
// other value.
std::optional<std::vector<lumvane::base::json>> objects(const lumvane::base::json& value);

namespace sorted_json {
// A deep copy whose objects have their members in ascending byte order of
// their keys at every depth; lists keep their order.
lumvane::base::json sort_items(const lumvane::base::json& value);
}  // namespace sorted_json

}  // namespace lumvane::assistant::catalog::common
