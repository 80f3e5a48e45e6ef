#pragma once
// Throwing away the uncommitted changes of chosen files: tracked files go
// back to HEAD, new files are deleted.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/repo.h"
#include "core/status.h"

namespace lumvane_core::discard {

// The first status entry with exactly this path, or null.
const FileChange* entry_for(const RepoStatus& status, const std::string& path);
// Untracked, or staged as added.
bool is_new(const FileChange& change);

// "«{}» tiene conflictos; resuélvelo desde Conflictos."
std::string conflicted_message(const std::string& path);

// Restores or deletes each path by its status entry; paths without changes
// are left alone and a conflicted path refuses the whole request.
Result<Unit> apply(const Repo& repo, const std::vector<std::string>& paths);

}  // namespace lumvane_core::discard
