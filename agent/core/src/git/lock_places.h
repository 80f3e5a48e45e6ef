#pragma once
// Whether a folder lies inside a repository (one of its work trees or git
// folders), judged by device and inode: a bind mount of the repository, or
// of a folder inside it, or a link, leads to the same folders and hides
// nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/git/stale_lock.h"

namespace lumvane::core::stale_lock {

enum class Where { Inside, Outside, Unknown };

class RepositoryPlaces {
  public:
    // The repository's work tree, git folders, main work tree and linked
    // work trees, and the engine's own mount table.
    static RepositoryPlaces of(const Folders& folders);

    // Where the folder open at `fd` lies, for a process in the engine's own
    // mount namespace; Unknown when a step of the way cannot be read.
    Where where(int fd) const;

  private:
    struct Place {
        FileId id;
        // Its path inside its file system, whatever mount shows it.
        std::optional<std::string> within;
    };
    struct Mount {
        // The folder of the file system the mount shows, and where.
        std::string root;
        std::string point;
    };

    std::vector<Place> places_;
    std::map<uint64_t, Mount> mounts_;
};

}  // namespace lumvane::core::stale_lock
