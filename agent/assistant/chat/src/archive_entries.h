#pragma once
// The names of the entries an archive holds, read from the archive file
// alone, as `tar -x` and `unzip` would make them: a tar (plain or gzip) or a
// zip. Nothing is unpacked, and nothing runs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::assistant::chat::archive_entries {

// The entries' names as written in `archive`; nothing when it is no regular
// file, not one of those kinds (xz, bzip2, zstd, 7z…), damaged, or too large
// to read through here (more than 20000 entries or 128 MiB of tar).
std::optional<std::vector<std::string>> entries(const std::filesystem::path& archive);

}  // namespace lumvane::assistant::chat::archive_entries
