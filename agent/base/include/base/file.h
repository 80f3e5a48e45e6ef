#pragma once
// Whole-file reads for the small files the engine looks at (settings,
// definitions, preferences).

#include <filesystem>
#include <optional>
#include <string>

namespace lumvane::base {

// The file's bytes; nothing when it cannot be opened or read (missing file,
// a folder, an I/O error).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace lumvane::base
