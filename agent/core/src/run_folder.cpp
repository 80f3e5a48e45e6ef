#include "core/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// "<pid>-<run>-XXXXXX", the rest of a run folder's name: whether the engine
// of that process id has ended.
bool engine_gone(const std::string& rest) {
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    return pid > 0 && end && *end == '-' && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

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
    int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    for (const std::string& name : entry_names(dir)) {
        bool abandoned = false;
        if (name.starts_with("lumvane-git-") &&
            name.size() == std::string("lumvane-git-XXXXXX").size()) {
            // No engine makes these any more: whatever is left is an earlier one's.
            abandoned = true;
        } else {
            for (std::string_view prefix : {"lumvane-git-", "lumvane-ai-"}) {
                if (name.starts_with(prefix)) abandoned = engine_gone(name.substr(prefix.size()));
            }
        }
        if (!abandoned) continue;
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        (void)remove_tree(parent / name);
    }
    ::close(dir);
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
    parents.push_back(ec ? fs::path("/tmp") : temp);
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
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return Error::io(std::strerror(errno));
    return RunFolder(fs::path(name));
}

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

RunFolder::~RunFolder() {
    remove();
}

void RunFolder::remove() {
    if (path_.empty()) return;
    (void)remove_tree(path_);
    path_.clear();
}

}  // namespace lumvane::core
