#include "core/git/stale_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "base/text.h"
#include "base/unique_fd.h"
#include "core/git/files.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

// The PID namespace the kernel starts with has this fixed inode.
constexpr std::string_view kInitialPidNamespace = "pid:[4026531836]";

fs::path proc(pid_t pid) {
    return fs::path("/proc") / std::to_string(pid);
}

// What a failed read of /proc says about the process.
template <class T>
Seen<T> failed_read(int error) {
    Seen<T> seen;
    seen.gone = error == ENOENT || error == ESRCH;
    return seen;
}

Seen<std::string> read_whole(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return failed_read<std::string>(errno);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed_read<std::string>(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return Seen<std::string>{false, std::move(text)};
}

Seen<std::string> link_text(const fs::path& link) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return failed_read<std::string>(errno);
    target.resize(static_cast<size_t>(n));
    return Seen<std::string>{false, std::move(target)};
}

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

// The lock files git makes at the top of a git folder: the index, the
// configuration, the packed references, the shallow list and the
// all-capitals references (HEAD, ORIG_HEAD, MERGE_HEAD…).
bool top_level_lock(std::string_view name) {
    if (!name.ends_with(".lock")) return false;
    std::string_view base = name.substr(0, name.size() - 5);
    for (std::string_view own : {"index", "config", "packed-refs", "shallow"}) {
        if (base == own) return true;
    }
    return !base.empty() && std::all_of(base.begin(), base.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

bool reference_lock(const std::vector<std::string>& names, size_t from) {
    return names.size() >= from + 3 && names[from] == "refs" && names.back().ends_with(".lock");
}

// The places of git's own lock files, relative to a git folder.
bool lock_shape(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (name.empty() || name == "." || name == "..") return false;
    }
    if (names.size() == 1) return top_level_lock(names[0]);
    if (reference_lock(names, 0)) return true;
    if (names.front() == "worktrees" && names.size() >= 3) {
        return (names.size() == 3 && top_level_lock(names[2])) || reference_lock(names, 2);
    }
    static const std::vector<std::vector<std::string>> kObjectLocks = {
        {"objects", "info", "commit-graph.lock"},
        {"objects", "info", "commit-graphs", "commit-graph-chain.lock"},
        {"objects", "pack", "multi-pack-index.lock"},
    };
    return std::find(kObjectLocks.begin(), kObjectLocks.end(), names) != kObjectLocks.end();
}

std::optional<Candidate> within(const fs::path& lock, const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    for (const fs::path& base : {folder.lexically_normal(), real(folder)}) {
        if (!inside(lock, base)) continue;
        Candidate c{folder, {}};
        for (const auto& part : lock.lexically_relative(base)) c.names.push_back(part.string());
        if (lock_shape(c.names)) return c;
    }
    return std::nullopt;
}

// The lock file named in git's own "Unable to create '….lock': File exists."
std::optional<std::string> named_lock(std::string_view line) {
    if (!line.starts_with("fatal: ") && !line.starts_with("error: ")) return std::nullopt;
    constexpr std::string_view kBefore = "Unable to create '";
    constexpr std::string_view kAfter = ".lock': File exists";
    size_t at = line.find(kBefore);
    if (at == std::string_view::npos) return std::nullopt;
    size_t start = at + kBefore.size();
    size_t end = line.find(kAfter, start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(start, end - start)) + ".lock";
}

// A write lease is granted only while nobody else has the file open.
std::optional<bool> lease_says_open(int fd) {
    // A lease broken meanwhile is signalled: with a signal ignored unless
    // handled, never SIGIO, which would end the engine.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) return true;
    return std::nullopt;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<FileId> file_id(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// A git at work: its program is named "git" or "git-…" (git's own helpers,
// such as git-receive-pack), or it is the engine's git program itself under
// another name (a hard link). A symbolic link of another name to git shows
// as git: the kernel names the program the link led to.
bool runs_git(const Program& program, const std::optional<FileId>& engine_git) {
    std::string_view name = program.name;
    return name == "git" || name.starts_with("git-") || (engine_git && program.file == *engine_git);
}

// Whether one process stands in the way of removing the lock: it has it
// open; or it may be a git at work anywhere (where it works is not looked at:
// a bind mount, another mount namespace, a gitfile or a variable can lead
// any folder to the repository); or it is a process of the engine's user in
// another mount namespace; or it cannot be looked at closely enough to tell.
// `kernel_answered`: the kernel said that nobody has the lock open.
bool in_the_way(const Processes& processes, pid_t pid, const FileId& lock, std::string_view name,
                bool kernel_answered, const std::string& own_namespace,
                const std::optional<FileId>& engine_git) {
    const uid_t me = ::geteuid();
    auto owner = processes.owner(pid);
    // Other users' processes cannot be looked at; their locks are their own files.
    if (!owner || (owner->real != me && owner->effective != me)) return false;

    auto files = processes.open_files(pid, name);
    if (files.value) {
        if (std::find(files.value->begin(), files.value->end(), lock) != files.value->end()) {
            return true;
        }
    } else if (!files.gone && !kernel_answered) {
        return true;
    }
    // A process that runs no program (it has ended, or it is one of the
    // kernel's own threads) holds nothing.
    auto program = processes.program(pid);
    if (!program.value) return !program.gone;
    if (runs_git(*program.value, engine_git)) return true;
    auto space = processes.mount_namespace(pid);
    if (!space.value) return !space.gone;
    return *space.value != own_namespace;
}

}  // namespace

bool Processes::all_in_sight() const {
    Seen<std::string> own = link_text("/proc/self/ns/pid");
    return own.value && *own.value == kInitialPidNamespace;
}

std::vector<pid_t> Processes::ids() const {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && end && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return pids;
}

std::optional<Owner> Processes::owner(pid_t pid) const {
    Seen<std::string> status = read_whole(proc(pid) / "status");
    if (!status.value) {
        // Every process's status is readable: only a gone one is not.
        if (status.gone) return std::nullopt;
        return Owner{0, 0};
    }
    Owner o;
    bool uids = false;
    for (std::string_view line : lumvane::base::split_lines(*status.value)) {
        if (line.starts_with("Uid:")) {
            char* end = nullptr;
            std::string fields(line.substr(4));
            o.real = static_cast<uid_t>(std::strtoul(fields.c_str(), &end, 10));
            o.effective = static_cast<uid_t>(std::strtoul(end, nullptr, 10));
            uids = true;
        }
    }
    if (!uids) return Owner{0, 0};
    return o;
}

Seen<std::vector<FileId>> Processes::open_files(pid_t pid, std::string_view name) const {
    const fs::path fds = proc(pid) / "fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return failed_read<std::vector<FileId>>(errno);
    std::vector<FileId> found;
    const std::string suffix = "/" + std::string(name);
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // Only what could be the lock is looked at closely.
        Seen<std::string> target = link_text(fds / e->d_name);
        if (!target.value) continue;
        std::string_view t = *target.value;
        if (t.ends_with(" (deleted)")) t.remove_suffix(10);
        if (!t.ends_with(suffix)) continue;
        struct stat st;
        if (::stat((fds / e->d_name).c_str(), &st) == 0) found.push_back({st.st_dev, st.st_ino});
    }
    ::closedir(dir);
    return Seen<std::vector<FileId>>{false, std::move(found)};
}

Seen<Program> Processes::program(pid_t pid) const {
    const fs::path exe = proc(pid) / "exe";
    Seen<std::string> target = link_text(exe);
    if (!target.value) return Seen<Program>{target.gone, std::nullopt};
    struct stat st;
    if (::stat(exe.c_str(), &st) != 0) return failed_read<Program>(errno);
    std::string_view path = *target.value;
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return Seen<Program>{false, Program{std::string(path), {st.st_dev, st.st_ino}}};
}

Seen<std::string> Processes::mount_namespace(pid_t pid) const {
    return link_text(proc(pid) / "ns" / "mnt");
}

std::optional<bool> Processes::open_elsewhere(int fd) const {
    return lease_says_open(fd);
}

Folders folders_of(const fs::path& root, const fs::path& git_dir) {
    Folders f{git_dir, git_dir, root};
    if (git_dir.empty()) return f;
    if (auto common = files::read_regular(git_dir / "commondir")) {
        fs::path shared(std::string(lumvane::base::trim(*common)));
        f.common_dir = (shared.is_absolute() ? shared : git_dir / shared).lexically_normal();
    }
    return f;
}

std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders) {
    for (std::string_view line : lumvane::base::split_lines(stderr_text)) {
        auto name = named_lock(line);
        if (!name || name->find('\n') != std::string::npos) continue;
        fs::path lock(*name);
        if (!lock.is_absolute()) {
            if (folders.work_tree.empty()) continue;
            lock = folders.work_tree / lock;
        }
        lock = lock.lexically_normal();
        for (const fs::path& folder : {folders.git_dir, folders.common_dir}) {
            if (auto c = within(lock, folder)) return c;
        }
    }
    return std::nullopt;
}

bool remove_if_abandoned(const Candidate& lock, const fs::path& git_program, const Policy& policy) {
    if (lock.names.empty()) return false;
    // Walked from the git folder down, never through a link: a link in the
    // way, or as the lock itself, leads elsewhere.
    UniqueFd dir(::open(lock.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; dir.valid() && i + 1 < lock.names.size(); ++i) {
        dir.reset(::openat(dir.get(), lock.names[i].c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir.valid()) return false;
    const std::string& name = lock.names.back();

    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return false;
    }
    const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (std::chrono::system_clock::now() - made < policy.minimum_age) return false;

    UniqueFd file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(st, opened)) return false;

    static const Processes kProc;
    const Processes& processes = policy.processes ? *policy.processes : kProc;
    std::optional<bool> open = processes.open_elsewhere(file.get());
    if (open.value_or(false) || !processes.all_in_sight()) return false;
    const pid_t self = ::getpid();
    const Seen<std::string> own_namespace = processes.mount_namespace(self);
    if (!own_namespace.value) return false;
    const FileId id{st.st_dev, st.st_ino};
    const std::optional<FileId> engine_git = file_id(git_program);
    for (pid_t pid : processes.ids()) {
        if (pid == self) continue;
        if (in_the_way(processes, pid, id, name, open.has_value(), *own_namespace.value,
                       engine_git)) {
            return false;
        }
    }

    struct stat now;
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, now) ||
        ::unlinkat(dir.get(), name.c_str(), 0) != 0) {
        return false;
    }
    fs::path removed = lock.folder;
    for (const auto& part : lock.names) removed /= part;
    std::cerr << "lumvane-agent: quitado el bloqueo abandonado «"
              << lumvane::base::lossy_utf8_path(removed)
              << "»: ningún proceso lo usaba (lo dejó un git interrumpido)" << std::endl;
    return true;
}

}  // namespace lumvane::core::stale_lock
