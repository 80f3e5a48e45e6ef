#pragma once
// Reading the assistant's JSON Lines files: positioned reads that retry
// interrupted calls, and one tolerant JSON parse per line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.h"
#include "base/file.h"
#include "base/json.h"

namespace lumvane::assistant::transcripts::file {

// The largest file read whole (a subagent's transcript): a larger one reads
// as unreadable.
inline constexpr uint64_t kWholeLimit = 32ull * 1024 * 1024;

using Opened = lumvane::base::RegularFile;

// A regular file only, not through a link.
lumvane::base::Expected<Opened, std::error_code> open(const std::filesystem::path& path);

// Replaces `out` with exactly the `len` bytes at `offset`; an early end of
// file is an error.
std::error_code read_at(int fd, uint64_t offset, size_t len, std::string& out);

// The whole file, or nothing when it cannot be read or is larger than
// `kWholeLimit`.
std::optional<std::string> read_all(const std::filesystem::path& path);

// The JSON value of one line when it is an object.
std::optional<lumvane::base::json> object(std::string_view line);

// The record type of a line that begins exactly with {"type":"…" (as the
// program writes its large request copies), read without parsing the line;
// nothing for any other line.
std::optional<std::string_view> initial_kind(std::string_view line);

// Reads a file backwards in chunks of 256 KiB and gives, for each chunk, the
// complete lines it makes. A line longer than a chunk is kept in pieces until
// its beginning is read; one longer than `kLineLimit` is dropped while it is
// read, so memory stays bounded whatever the file holds.
class Backward {
  public:
    static constexpr uint64_t kChunk = 262144;
    static constexpr uint64_t kLineLimit = 8 * 1024 * 1024;

    Backward(int fd, uint64_t size) : fd_(fd), offset_(size) {}

    // The non-empty lines completed by the next earlier chunk, in file order
    // (views valid until the next call); possibly none when the chunk holds
    // no line break.
    std::error_code read(std::vector<std::string_view>& lines);

    // Nothing before `offset` has been read yet.
    uint64_t offset() const { return offset_; }
    bool at_start() const { return offset_ == 0; }

  private:
    int fd_;
    uint64_t offset_;
    std::string chunk_;
    std::string used_;
    std::vector<std::string> carry_;  // the pieces of a line begun earlier, in file order
    uint64_t carried_ = 0;            // their size
    bool oversized_ = false;          // that line outgrew the limit and is being dropped
};

}  // namespace lumvane::assistant::transcripts::file
