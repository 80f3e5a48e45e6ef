#pragma once
// Small helpers shared by the readers of the assistant's definition files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace catalog::comun {

// The blank characters of definition files: tab, space and the Unicode space
// separators. Line ends (including "\r") are never blank here.
bool es_espacio(char32_t c);

// The text without leading and trailing blank characters (es_espacio).
std::string_view recortar_espacios(std::string_view text);

// The file name's extension without the dot, or "" (invalid UTF-8 replaced).
std::string extension(const std::filesystem::path& path);
// The file name without its extension, or "" (invalid UTF-8 replaced).
std::string sin_extension(const std::filesystem::path& path);

// Full paths of the folder's entries in ascending byte order of their names;
// a missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> entradas(const std::filesystem::path& folder);

// The elements of a list whose elements are all objects; nothing for any
// other value.
std::optional<std::vector<lumvane::base::json>> objetos(const lumvane::base::json& value);

namespace json_ordenado {
// A deep copy whose objects have their members in ascending byte order of
// their keys at every depth; lists keep their order.
lumvane::base::json ordenar(const lumvane::base::json& value);
}  // namespace json_ordenado

}  // namespace catalog::comun
