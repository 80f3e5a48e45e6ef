#pragma once
// The one way the engine opens and reads the files other programs or people
// may have put in its way (the assistant's settings, definitions, transcripts,
// its own small stores): only a regular file is ever read, never a pipe, a
// device or a socket (a pipe would hang the reader, a device such as
// /dev/zero would never end, /dev/stdin would read the engine's own
// requests), and never more than a bounded size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace lumvane::base {

// What a small file (settings, definitions, preferences) may weigh.
inline constexpr uint64_t kSmallFileLimit = 8ull * 1024 * 1024;

enum class Links {
    Follow,  // a link is followed, as the programs that read these files do
    Refuse,  // a link is not opened at all
};

struct RegularFile {
    UniqueFd fd;
    uint64_t size = 0;
};

// Opens `path` for reading when it is (or, following links, leads to) a
// regular file; the type is checked before the file is opened, so nothing
// else is ever opened, and again on the open descriptor. The error is the
// system's, or `invalid_argument` for anything but a regular file.
Expected<RegularFile, std::error_code> open_regular(const std::filesystem::path& path,
                                                    Links links = Links::Follow);

struct ReadLimits {
    uint64_t max_bytes = kSmallFileLimit;
    Links links = Links::Follow;
};

// The bytes of a regular file of at most `max_bytes`; nothing for anything
// else: a missing file, a folder, a pipe, a device, a socket, a larger file,
// a read error.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           ReadLimits limits = {});

}  // namespace lumvane::base
