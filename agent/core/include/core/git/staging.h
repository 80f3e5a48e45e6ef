#pragma once
// The index: staging and unstaging files, and recording a conflicted path as
// taken or removed.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core::staging {

// Stages every change of the working folder, new files included.
Result<Unit> add_all(const Repo& repo);
// Stages exactly these paths (file names, never options or patterns).
Result<Unit> add(const Repo& repo, const std::vector<std::string>& paths);
// Takes these paths out of the index back to HEAD; without a commit there is
// nothing to reset to, so their entries are dropped.
Result<Unit> unstage(const Repo& repo, const std::vector<std::string>& paths);
// Drops the path's index entry, keeping its file.
Result<Unit> forget(const Repo& repo, const std::string& path);
// Removes the path from the index and from the working folder.
Result<Unit> remove(const Repo& repo, const std::string& path);
// Refreshes the index's cached file dates; paths needing an update are fine.
Result<Unit> refresh(const Repo& repo);

}  // namespace lumvane::core::staging
