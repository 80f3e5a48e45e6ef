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
// version of each path of `prepared` into the prepared folder inside it.
// Each copy is a file of its own, never a link to the working file (a clone
// of its blocks where the file system can share them, else its bytes, a
// sparse file's holes kept as holes), so nothing later done to the working
// file reaches it. The folder is created only for the first copy, and never
// reused: a taken name gets "-2", "-3", … appended. Answers the folder, or
// nothing when nothing was copied. When a copy fails the whole folder goes
// again, so a full disk is not left fuller, and the error (INTERNAL) names
// the file and the cause in Spanish ("no queda espacio en el disco"), with
// the place and the system's words in its detail.
Result<std::optional<std::filesystem::path>> save(const std::filesystem::path& backups,
                                                  const std::string& name, int64_t millis,
                                                  const Repo& repo,
                                                  const std::vector<std::string>& paths,
                                                  const std::vector<std::string>& prepared = {});

// Whether each of `paths` is still in the working tree as `folder` (made by
// save() from the same paths) holds it: a file with the same bytes, a link
// with the same target, and nothing (no file, no link) where no copy was
// made. A discard that stopped part of the way has changed what is not.
bool unchanged(const Repo& repo, const std::filesystem::path& folder,
               const std::vector<std::string>& paths);

// Puts a backup back: its files and links into the working tree, its
// prepared versions into the index.
Result<Unit> restore(const Repo& repo, const std::filesystem::path& folder);

}  // namespace lumvane::core::backup
