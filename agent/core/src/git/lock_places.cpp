/*
 * Gathers the folders that make up a repository and tells whether an open folder lies in one of
 * them. The folders are noted once, by identity and by path within their file system, together
 * with the mount table. A lookup then climbs from the given folder through "..", comparing
 * identities at each step, and turns to the paths only where it leaves a mount.
 */
#include "lock_places.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "base/text.h"
#include "base/unique_fd.h"
#include "core/git/files.h"
#include "core/git/mount_table.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;
using mount_table::under;

namespace {

// The longest way up from a working folder that is followed.
constexpr int kMaxDepth = 4096;

struct Step {
    FileId id;
    uint64_t mount = 0;
};

// Asks about the descriptor itself, not a path. The mount id is required, as device and inode
// alone cannot show that a step up has crossed between two mounts of one file system.
std::optional<Step> step_at(int fd) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID)) {
        return std::nullopt;
    }
    return Step{{::makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}, sx.stx_mnt_id};
}

// A result that fills the buffer may have been cut short, so it is refused.
std::optional<std::string> own_path(int fd) {
    std::string target(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (!target.starts_with('/') || target.ends_with(" (deleted)")) return std::nullopt;
    return target;
}

// The work trees that share the common git folder: its "worktrees/*/gitdir"
// files name each linked work tree's ".git" file.
std::vector<fs::path> linked_work_trees(const fs::path& common_dir) {
    std::vector<fs::path> trees;
    const fs::path list = common_dir / "worktrees";
    DIR* dir = ::opendir(list.c_str());
    if (!dir) return trees;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        auto gitdir = files::read_regular(list / e->d_name / "gitdir");
        if (!gitdir) continue;
        // The file names the ".git" inside the tree: "/w/topic/.git" gives "/w/topic".
        fs::path file(std::string(lumvane::base::trim(*gitdir)));
        if (file.is_absolute()) trees.push_back(file.parent_path());
    }
    ::closedir(dir);
    return trees;
}

}  // namespace

RepositoryPlaces RepositoryPlaces::of(const Folders& folders) {
    RepositoryPlaces p;
    for (mount_table::Mount& mount : mount_table::read())
        p.mounts_[mount.id] = Mount{std::move(mount.root), std::move(mount.point)};

    std::vector<fs::path> folders_in = {folders.work_tree, folders.git_dir, folders.common_dir};
    // A linked work tree's main work tree holds its common git folder.
    if (folders.common_dir.filename() == ".git") {
        folders_in.push_back(folders.common_dir.parent_path());
    }
    for (const auto& tree : linked_work_trees(folders.common_dir)) folders_in.push_back(tree);

    for (const auto& folder : folders_in) {
        if (folder.empty()) continue;
        UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A folder that is not there holds no process.
        if (!fd.valid()) continue;
        auto step = step_at(fd.get());
        if (!step) continue;
        // Without a path within its file system the place is still kept, since its identity alone
        // can match.
        Place place{step->id, std::nullopt};
        auto mount = p.mounts_.find(step->mount);
        auto path = own_path(fd.get());
        if (mount != p.mounts_.end() && path && under(*path, mount->second.point)) {
            const std::string& point = mount->second.point;
            // Swaps the mount point for the folder the mount shows: with root "/data" mounted at
            // "/mnt/x", "/mnt/x/repo" becomes "/data/repo".
            std::string rest = point == "/" ? *path : path->substr(point.size());
            std::string root = mount->second.root == "/" ? "" : mount->second.root;
            place.within = rest.empty() && root.empty() ? "/" : root + rest;
        }
        p.places_.push_back(std::move(place));
    }
    return p;
}

Where RepositoryPlaces::where(int fd) const {
    // A duplicate, so that the climb can replace its descriptor while the caller's stays open.
    UniqueFd at(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!at.valid()) return Where::Unknown;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        auto step = step_at(at.get());
        if (!step) return Where::Unknown;
        for (const Place& place : places_) {
            if (place.id == step->id) return Where::Inside;
        }
        UniqueFd up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!up.valid()) return Where::Unknown;
        auto above = step_at(up.get());
        if (!above) return Where::Unknown;
        if (above->mount != step->mount) {
            // The top of a mount: it may show a folder inside the repository
            // (a bind mount of one) though nothing above it is.
            auto mount = mounts_.find(step->mount);
            if (mount == mounts_.end()) return Where::Unknown;
            // A mount of a whole file system needs no check, as the climb would have met the place
            // itself. Otherwise, with a place at "/a/repo", a mount whose root is "/a/repo/src" is
            // Inside.
            if (mount->second.root != "/") {
                for (const Place& place : places_) {
                    // Paths can be compared only within one file system.
                    if (place.id.device != step->id.device) continue;
                    if (!place.within) return Where::Unknown;
                    if (under(mount->second.root, *place.within)) return Where::Inside;
                }
            }
        } else if (above->id == step->id) {
            return Where::Outside;
        }
        at = std::move(up);
    }
    return Where::Unknown;
}

}  // namespace lumvane::core::stale_lock
