#pragma once
// Small file-system steps of the repository operations.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumvane_core::files {

// The whole content of a regular file (links followed), or the input/output
// error; anything else at the path (a folder, a named pipe) is refused at once.
Result<std::string> read(const std::filesystem::path& path);
// The same, with every failure as nothing.
std::optional<std::string> read_regular(const std::filesystem::path& path);

// Writes `bytes` to root/rel (created or truncated; its folder must exist).
// A link at that path is replaced by the file rather than written through, a
// folder that leads outside the root is refused, and so is anything at the
// path that is not a regular file.
Result<Unit> write_inside(const std::filesystem::path& root, const std::string& rel,
                          std::string_view bytes);
// Makes root/rel a symbolic link to `target`, replacing whatever but a folder
// stands there; a folder that leads outside the root is refused.
Result<Unit> link_inside(const std::filesystem::path& root, const std::string& rel,
                         const std::string& target);

}  // namespace lumvane_core::files
