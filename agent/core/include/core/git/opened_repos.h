#pragma once
// Repositories found before, by folder. Finding a repository (Repo::open) is
// a git run; every request of the app would pay it again for the same folder.
// A folder is answered from here while everything git's lookup read there is
// as it was: the folder, its ".git" folder, that folder's "config" and "HEAD"
// files, and their owner. Only the usual layout is kept: the folder is the top
// of its work tree, its repository data in the ".git" folder inside, owned by
// the user the engine runs as (so git's ownership check has nothing to say).
// The git commands later run in the folder still find and check it themselves.

#include <sys/types.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/git/repo.h"

namespace lumvane::core {

class OpenedRepos {
  public:
    // Repo::open of `folder`, without running git when it is known and unchanged.
    Result<Repo> open(const Git& git, const std::filesystem::path& folder);
    // The repository known at `folder` when it is unchanged; never runs git.
    std::optional<Repo> known(const Git& git, const std::filesystem::path& folder);

    // What a lookup read, as the file system shows it now; nothing when a
    // piece is missing or the layout is not the usual one.
    struct Look {
        struct File {
            dev_t dev = 0;
            ino_t ino = 0;
            mode_t mode = 0;
            uid_t uid = 0;
            off_t size = 0;
            long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
            bool operator==(const File&) const = default;
        };
        File folder, dot_git, config, head;
        bool operator==(const Look&) const = default;
    };
    static std::optional<Look> look(const std::filesystem::path& folder);

  private:
    std::mutex lock_;
    std::map<std::string, Look> known_;
};

}  // namespace lumvane::core
