#pragma once
// Where a new repository may be made: never the file system's root or a
// folder of the system, whose files a repository would take in whole, under
// any name; always in the user's own places.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.h"

namespace lumvane::core::new_repo_place {

// The places that are the user's own, whichever tree of the system they lie
// in (image-based desktops keep homes under /var). Real paths, links
// resolved.
struct UserPlaces {
    // Real homes: they and what is in them are the user's.
    std::vector<std::filesystem::path> homes;
    // Where the user's drives and remote folders are mounted (/media/<user>,
    // /run/media/<user>, /run/user/<uid>/gvfs): what is in them is the user's,
    // not they themselves.
    std::vector<std::filesystem::path> mounts;

    // This process's user: the home its account names and the one $HOME
    // names, each only when it is a folder of the user's own that is not the
    // root, a shared folder or a system tree (inside /var, or /root for root,
    // is fine); and that user's mount folders.
    static UserPlaces of_this_process();
};

// None when a repository may be made in `folder` (absolute); else why not.
// The folder is judged by its real path (links followed and ".." resolved as
// far as it exists) and by the device and inode of the folder and of each
// folder above it, so that neither a link nor a bind mount (of the root, of
// /etc) passes a system folder off as another; and, on a bind mount of a
// folder inside a file system, by the paths where the mount table shows that
// same folder too (/etc/apt bound into the home is judged as /etc/apt).
std::optional<Error> refusal(const std::filesystem::path& folder);
std::optional<Error> refusal(const std::filesystem::path& folder, const UserPlaces& places);

// What a folder holds directly inside (hidden entries included), counted
// up to `limit`.
struct Contents {
    std::size_t entries = 0;
    // There are more than `entries`: the count stopped.
    bool more = false;
};
inline constexpr std::size_t kCountLimit = 1000;
// A folder that does not exist, or is no folder, holds nothing; one that
// cannot be read is an error.
Result<Contents> contents(const std::filesystem::path& folder, std::size_t limit = kCountLimit);

}  // namespace lumvane::core::new_repo_place
