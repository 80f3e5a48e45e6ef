#pragma once
// Small file-system steps of the repository operations.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/error.h"

namespace lumvane::core::files {

// The whole content of a regular file (links followed), or the input/output
// error; anything else at the path (a folder, a named pipe) is refused at once.
Result<std::string> read(const std::filesystem::path& path);
// The same, with every failure as nothing.
std::optional<std::string> read_regular(const std::filesystem::path& path);
// At most the first `limit` bytes of a regular file, every failure as nothing.
std::optional<std::string> read_regular_prefix(const std::filesystem::path& path, size_t limit);

// Whether the folder of root/rel, its links resolved as far as it exists,
// lies outside the root (a link to a folder elsewhere).
bool folder_outside(const std::filesystem::path& root, const std::string& rel);

// Writes `bytes` to root/rel (its folder must exist) through a temporary file
// in the same folder renamed over the target, so a failed write (a full disk)
// leaves the old content whole. The file keeps its permission bits unless
// `mode` gives others. A link at that path is replaced by the file rather than
// written through, a folder that leads outside the root is refused, and so is
// anything at the path that is neither a regular file nor a link.
Result<Unit> write_inside(const std::filesystem::path& root, const std::string& rel,
                          std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
// Makes root/rel a symbolic link to `target`, replacing whatever but a folder
// stands there; a folder that leads outside the root is refused.
Result<Unit> link_inside(const std::filesystem::path& root, const std::string& rel,
                         const std::string& target);

// A step of a copy that failed: the system's error, and whether it came from
// reading the original (else from writing the copy).
struct CopyFailure {
    std::error_code error;
    bool reading = false;
};

// Copies the entry at `from` to the new path `to` (its folder must exist): a
// regular file with its content and permission bits, as a file of its own (a
// clone of its blocks where the file system offers one, never a hard link;
// a sparse file keeps its holes), a symbolic link as a link with the same
// target, never what it points to. Answers false, copying nothing, for
// anything else (a folder, a missing entry). A failed copy is removed.
lumvane::base::Expected<bool, CopyFailure> copy_entry(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);
// Creates the new file `path` holding `bytes`, with permission bits `mode`.
lumvane::base::Expected<Unit, CopyFailure> create_file(const std::filesystem::path& path,
                                                       std::string_view bytes, unsigned mode);

// What git would clear, without asking, to put a file at root/rel: anything
// but a folder where one of its parent folders belongs, whatever stands at the
// path itself, and everything inside a folder there. Entries that `kept`
// accepts (what git tracks and guards itself, or the file being replaced)
// are not counted, nor are empty folders. Answers the first such entry.
// `folders`, when given, holds parent folders already found to be folders
// (and gains the ones found now): thousands of files of one folder look at
// it once.
std::optional<std::string> in_the_way(const std::filesystem::path& root, const std::string& rel,
                                      const std::function<bool(const std::string&)>& kept,
                                      std::unordered_set<std::string>* folders = nullptr);

}  // namespace lumvane::core::files
