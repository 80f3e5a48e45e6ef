#pragma once
// Copies of files about to be discarded, one fresh folder per discard.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumvane_core::backup {

// Milliseconds since the Unix epoch; 0 before it.
int64_t now_millis();

// Copies every path of `root` that is a regular file (links followed) into a
// new folder "{name}-{millis}" under `backups`, at its relative path. The
// folder is created only for the first copy, and never reused: a taken name
// gets "-2", "-3", … appended. Answers the folder, or nothing when no file
// was copied. Copies already made stay when a later one fails.
Result<std::optional<std::filesystem::path>> save(const std::filesystem::path& backups,
                                                  const std::string& name, int64_t millis,
                                                  const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths);

}  // namespace lumvane_core::backup
