#include "core/git/opened_repos.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lumvane::core {

namespace fs = std::filesystem;

namespace {

std::optional<OpenedRepos::Look::File> file_at(const fs::path& p, bool follow) {
    struct stat st;
    if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
    OpenedRepos::Look::File f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mode = st.st_mode;
    f.uid = st.st_uid;
    f.size = st.st_size;
    f.mtime_s = st.st_mtim.tv_sec;
    f.mtime_ns = st.st_mtim.tv_nsec;
    f.ctime_s = st.st_ctim.tv_sec;
    f.ctime_ns = st.st_ctim.tv_nsec;
    return f;
}

}  // namespace

std::optional<OpenedRepos::Look> OpenedRepos::look(const fs::path& folder) {
    Look l;
    auto folder_file = file_at(folder, true);
    auto dot_git = file_at(folder / ".git", false);
    if (!folder_file || !dot_git || !S_ISDIR(folder_file->mode) || !S_ISDIR(dot_git->mode)) {
        return std::nullopt;
    }
    const uid_t me = ::geteuid();
    if (folder_file->uid != me || dot_git->uid != me) return std::nullopt;
    // The folder changes whenever a file at the top of the work tree is
    // added or removed: only what says it is the same folder counts.
    l.folder = *folder_file;
    l.folder.size = 0;
    l.folder.mtime_s = l.folder.mtime_ns = l.folder.ctime_s = l.folder.ctime_ns = 0;
    // ".git" changes whenever an entry at its top comes or goes (the index
    // written, a ref or HEAD replaced, "objects" removed): then git looks
    // again.
    l.dot_git = *dot_git;
    auto config = file_at(folder / ".git" / "config", true);
    auto head = file_at(folder / ".git" / "HEAD", true);
    if (!config || !head) return std::nullopt;
    l.config = *config;
    l.head = *head;
    return l;
}

std::optional<Repo> OpenedRepos::known(const Git& git, const fs::path& folder) {
    std::optional<Look> now = look(folder);
    if (!now) return std::nullopt;
    std::lock_guard<std::mutex> g(lock_);
    auto it = known_.find(folder.string());
    if (it == known_.end() || it->second != *now) return std::nullopt;
    return Repo{git, folder, folder / ".git"};
}

Result<Repo> OpenedRepos::open(const Git& git, const fs::path& folder) {
    if (auto repo = known(git, folder)) return *repo;
    // Looked at before and after git's lookup: a change while it ran leaves
    // the folder unknown.
    std::optional<Look> before = look(folder);
    auto repo = Repo::open(git, folder);
    std::optional<Look> after = look(folder);
    std::lock_guard<std::mutex> g(lock_);
    if (repo && before && after && *before == *after && repo->root == folder &&
        repo->git_dir == folder / ".git") {
        known_[folder.string()] = *after;
    } else {
        known_.erase(folder.string());
    }
    return repo;
}

}  // namespace lumvane::core
