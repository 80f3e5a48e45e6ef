#pragma once
// Copies of files about to be discarded, one fresh folder per discard, and
// putting such a copy back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core::backup {

// Milliseconds since the Unix epoch; 0 before it.
int64_t now_millis();

// Inside a backup, the folder of the prepared (staged) versions, at their
// relative paths. When a backed-up path of the repository starts with this
// name, the folder takes the next free " (n)" after the highest such name.
inline constexpr const char* kPreparedFolder = "versiones preparadas";

// Copies every path of the repository that is a regular file or a symbolic
// link (a link as a link, never what it points to) into a new folder
// "{name}-{millis}" under `backups`, at its relative path, and the staged
// version of each path of `prepared` into the prepared folder inside it. The
// folder is created only for the first copy, and never reused: a taken name
// gets "-2", "-3", … appended. Answers the folder, or nothing when nothing was
// copied. When a copy fails the whole folder goes again, so a full disk is
// not left fuller, and the error gives the system's reason.
Result<std::optional<std::filesystem::path>> save(const std::filesystem::path& backups,
                                                  const std::string& name, int64_t millis,
                                                  const Repo& repo,
                                                  const std::vector<std::string>& paths,
                                                  const std::vector<std::string>& prepared = {});

// A backup made for a discard, whose regular files may be hard links to the
// working files they were taken from: made at once, and when git replaces a
// working file (a new file where the old one was, never written in place) or
// the discard deletes it, the old bytes stay with the backup without being
// copied, nor their blocks freed. `keep_apart` must follow.
struct Linked {
    std::optional<std::filesystem::path> folder;
    // The backup's files that were made as links.
    std::vector<std::filesystem::path> links;
};
// As `save`, linking each regular file that has no other name and lies on the
// same file system as the backups, and copying the rest.
Result<Linked> save_linked(const std::filesystem::path& backups, const std::string& name,
                           int64_t millis, const Repo& repo, const std::vector<std::string>& paths,
                           const std::vector<std::string>& prepared = {});
// Makes each link of the backup that still shares its file with the working
// tree (the discard left that file, or failed) a copy of its own, so that a
// later edit of the working file never reaches the backup. A link that cannot
// be copied (a full disk) stays as it is: it still holds the working file's
// bytes, so nothing is lost.
void keep_apart(const Linked& saved);

// Puts a backup back: its files and links into the working tree, its
// prepared versions into the index.
Result<Unit> restore(const Repo& repo, const std::filesystem::path& folder);

}  // namespace lumvane::core::backup
