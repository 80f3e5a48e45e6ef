#include "core/git/stale_lock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "base/text.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

fs::path real(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

std::optional<fs::path> link_target(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    return target;
}

std::vector<pid_t> processes() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && end && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

bool has_open(pid_t pid, const fs::path& lock) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code ec;
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        auto target = link_target(it->path());
        if (target && *target == lock) return true;
    }
    return false;
}

// A git program (git, git-remote-https, …) whose working folder is one of the
// repository's: it may be about to write the lock, or be writing it.
bool git_working_in(pid_t pid, const std::vector<fs::path>& folders) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    std::ifstream comm(dir / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with("git")) return false;
    auto cwd = link_target(dir / "cwd");
    if (!cwd) return false;
    for (const auto& folder : folders) {
        if (inside(*cwd, folder)) return true;
    }
    return false;
}

}  // namespace

std::optional<fs::path> reported(std::string_view text, const fs::path& folder) {
    constexpr std::string_view kBefore = "Unable to create '";
    constexpr std::string_view kAfter = ".lock': File exists";
    for (size_t at = text.find(kBefore); at != std::string_view::npos;
         at = text.find(kBefore, at + 1)) {
        size_t start = at + kBefore.size();
        size_t end = text.find(kAfter, start);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view name = text.substr(start, end - start);
        if (name.find('\n') != std::string_view::npos) continue;
        fs::path lock = std::string(name) + ".lock";
        return lock.is_absolute() ? lock : folder / lock;
    }
    return std::nullopt;
}

bool remove_if_abandoned(const fs::path& given, const std::vector<fs::path>& repository_folders) {
    const fs::path lock = real(given);
    std::vector<fs::path> folders;
    for (const auto& f : repository_folders) folders.push_back(real(f));
    bool ours = false;
    for (const auto& f : folders) ours = ours || (!f.empty() && inside(lock, f));
    if (!ours || lock.extension() != ".lock") return false;

    struct stat st;
    if (::lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (std::chrono::system_clock::now() - made < kMinimumAge) return false;

    for (pid_t pid : processes()) {
        if (has_open(pid, lock) || git_working_in(pid, folders)) return false;
    }
    if (::unlink(lock.c_str()) != 0) return false;
    std::cerr << "lumvane-agent: quitado el bloqueo abandonado «"
              << lumvane::base::lossy_utf8_path(lock)
              << "»: ningún proceso lo usaba (lo dejó un git interrumpido)" << std::endl;
    return true;
}

}  // namespace lumvane::core::stale_lock
