#pragma once
// Throwing away the uncommitted changes of chosen files: tracked files go
// back to HEAD, new files are deleted.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/git/repo.h"
#include "core/git/status.h"

namespace lumvane::core::discard {

// The status entries by path, looked up in constant time: a discard of tens
// of thousands of paths must not search the whole status for each.
class EntryIndex {
  public:
    // `status` must outlive the index.
    explicit EntryIndex(const RepoStatus& status);
    // The first status entry with exactly this path, or null.
    const FileChange* find(std::string_view path) const;

  private:
    std::unordered_map<std::string_view, const FileChange*> by_path_;
};
// Untracked, or staged as added.
bool is_new(const FileChange& change);

// "«{}» tiene conflictos; resuélvelo desde Conflictos."
std::string conflicted_message(const std::string& path);

// What a discard refuses before it plans anything, and its preview with it:
// paths that are not relative paths inside the tree, names the status could
// not read as they are, and paths that pass through a symbolic link (what
// lies behind one is not the repository's: git never reads through it).
Result<Unit> check_paths(const Repo& repo, const std::vector<std::string>& paths,
                         const RepoStatus& status);

// What a discard does to each path, by its status entry: tracked files go back
// to HEAD, new ones are deleted; paths without changes are left alone.
struct Plan {
    std::vector<std::string> restore;
    std::vector<std::string> remove;
    // Paths whose staged version differs from both HEAD and the working file:
    // the discard loses it, so the backup keeps it too.
    std::vector<std::string> prepared;

    // Every working file the plan overwrites or deletes: the requested paths,
    // and the former paths of renames and copies, which are restored too.
    std::vector<std::string> touched(const std::vector<std::string>& requested) const;
};

// Reads the status; a conflicted path refuses the whole request, and so does a
// file to restore whose place is taken by a folder with content, or whose
// parent folder's place is taken by a file.
Result<Plan> plan(const Repo& repo, const std::vector<std::string>& paths);
Result<Plan> plan(const Repo& repo, const std::vector<std::string>& paths,
                  const RepoStatus& status);
// How far a discard went: whether a step that changes the repository or its
// files had started, so that a failure may have left part of it done.
struct Progress {
    bool began = false;
};
Result<Unit> apply(const Repo& repo, const Plan& plan, Progress* progress = nullptr);

}  // namespace lumvane::core::discard
