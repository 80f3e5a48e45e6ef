#include "core/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace lumvane::core {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entry_names(int dir_fd) {
    std::vector<std::string> names;
    int own = ::dup(dir_fd);
    if (own < 0) return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

// Empties the folder open as `dir_fd`, working relative to it, so a link
// swapped in for a sub-folder is unlinked, never entered.
bool remove_contents(int dir_fd) {
    bool all = true;
    for (const std::string& name : entry_names(dir_fd)) {
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            all = false;
            continue;
        }
        int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            all = false;
            continue;
        }
        all = remove_contents(sub) && all;
        ::close(sub);
        if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) all = false;
    }
    return all;
}

// The names of the folders engines make for their runs: git's and the
// one-shot assistant's ("lumvane-git-<pid>-<run>-XXXXXX",
// "lumvane-ai-<pid>-<run>-XXXXXX"), and git's credential folders of earlier
// versions ("lumvane-git-XXXXXX").
bool run_folder_name(const std::string& name) {
    for (std::string_view prefix : {"lumvane-git-", "lumvane-ai-"}) {
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const size_t digits = rest.find_first_not_of("0123456789");
        if (digits > 0 && digits != std::string_view::npos && rest[digits] == '-') return true;
        return prefix == "lumvane-git-" && rest.size() == 6;
    }
    return false;
}

enum class Lock { Taken, HeldByAnother, Unavailable };

// Takes the lock an engine holds on each of its run folders for as long as
// the folder lives. Unavailable where the file system keeps no such locks
// (a folder on NFS): there nobody can take it.
Lock take_lock(int dir_fd) {
    int r;
    do {
        r = ::flock(dir_fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::HeldByAnother : Lock::Unavailable;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr const char* kSystemTemp = "/tmp";

}  // namespace

bool remove_tree(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // Not a folder (or a link to one): remove the entry itself.
        return ::unlink(path.c_str()) == 0;
    }
    bool all = remove_contents(fd);
    ::close(fd);
    return ::rmdir(path.c_str()) == 0 && all;
}

void remove_abandoned_run_folders(const fs::path& parent) {
    lumvane::base::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return;
    for (const std::string& name : entry_names(dir.get())) {
        if (!run_folder_name(name)) continue;
        lumvane::base::UniqueFd folder(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
            continue;
        }
        // Whoever made it holds it while it is needed, whatever process id
        // (or PID namespace) it runs under; a folder made a moment ago and
        // not locked yet is given up by its maker once it is locked here.
        // The lock is kept until the folder is gone.
        if (take_lock(folder.get()) != Lock::Taken) continue;
        (void)remove_contents(folder.get());
        (void)::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
    }
}

std::vector<fs::path> private_run_parents() {
    std::vector<fs::path> parents;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st;
        if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0) {
            parents.emplace_back(runtime);
        }
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = kSystemTemp;
    parents.push_back(temp);
    // The system's own temporary folder too, when the one named is another
    // and others cannot rename what is in it (root's, with the sticky bit):
    // a long TMPDIR leaves no room in a Unix socket's path (108 bytes).
    struct stat system_temp, named;
    if (::lstat(kSystemTemp, &system_temp) == 0 && S_ISDIR(system_temp.st_mode) &&
        system_temp.st_uid == 0 &&
        ((system_temp.st_mode & S_ISVTX) != 0 || (system_temp.st_mode & 022) == 0) &&
        !(::stat(temp.c_str(), &named) == 0 && same_file(named, system_temp))) {
        parents.emplace_back(kSystemTemp);
    }
    return parents;
}

Result<Unit> create_private_folders(const fs::path& folder) {
    auto made = make_private_folders(folder);
    if (!made) return Error::io(made.error());
    return Unit{};
}

lumvane::base::Expected<Unit, std::error_code> make_private_folders(const fs::path& folder) {
    fs::path made;
    for (const auto& part : folder) {
        made /= part;
        if (part.empty() || part == made.root_path()) continue;
        // mkdir's mode passes through the umask, which only takes bits away.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::error_code(errno, std::generic_category());
        }
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    }
    return Unit{};
}

Result<RunFolder> RunFolder::create(const fs::path& parent, const std::string& prefix) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error::io(ec);
    // An engine sweeping at its start may lock the new folder before its
    // maker does, and remove it: the maker then makes another. Only a
    // folder found under its name once locked is the run's.
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = (parent / (prefix + "XXXXXX")).string();
        if (::mkdtemp(name.data()) == nullptr) return Error::io(std::strerror(errno));
        lumvane::base::UniqueFd lock(
            ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.valid() && errno == ENOENT) continue;
        if (!lock.valid()) return Error::io(std::strerror(errno));
        // Where no lock can be taken, no sweep can take one either: the
        // folder is used without.
        if (take_lock(lock.get()) == Lock::HeldByAnother) continue;
        struct stat held, named;
        if (::fstat(lock.get(), &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            same_file(held, named)) {
            return RunFolder(fs::path(name), std::move(lock));
        }
    }
    return Error::io("no se pudo reservar una carpeta de trabajo en " + parent.string());
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

RunFolder::~RunFolder() {
    remove();
}

void RunFolder::remove() {
    if (path_.empty()) return;
    // Held until the folder is gone, so no sweep starts on it meanwhile.
    (void)remove_tree(path_);
    path_.clear();
    lock_.reset();
}

}  // namespace lumvane::core
