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

Seen<std::vector<std::string>> nul_separated(const fs::path& file) {
    Seen<std::string> text = read_whole(file);
    if (!text.value) return Seen<std::vector<std::string>>{text.gone, std::nullopt};
    std::vector<std::string> pieces;
    std::string_view rest = *text.value;
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        pieces.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    }
    return Seen<std::vector<std::string>>{false, std::move(pieces)};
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

// The repository's folders, links resolved, that a git at work would use.
std::vector<fs::path> places(const Folders& folders) {
    std::vector<fs::path> out;
    for (const fs::path& p : {folders.git_dir, folders.common_dir}) {
        if (!p.empty()) out.push_back(real(p));
    }
    for (const fs::path& p : folders.work_trees) {
        if (!p.empty()) out.push_back(real(p));
    }
    return out;
}

bool in_places(const fs::path& path, const std::vector<fs::path>& places) {
    return std::any_of(places.begin(), places.end(),
                       [&](const fs::path& place) { return inside(path, place); });
}

// The folder an option or variable names, taken from the process's own
// working folder when it is relative.
fs::path named_folder(std::string_view value, const fs::path& cwd) {
    fs::path p{std::string(value)};
    return real(p.is_absolute() ? p : cwd / p);
}

// Whether git's options, before its command's name, point it at one of the
// places ("-C", "--git-dir", "--work-tree"); "-C" changes the folder the
// later ones start from.
bool command_points_at(const std::vector<std::string>& args, fs::path cwd,
                       const std::vector<fs::path>& places) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (!a.starts_with("-")) break;  // the command's name
        std::optional<std::string_view> value;
        if ((a == "-C" || a == "--git-dir" || a == "--work-tree") && i + 1 < args.size()) {
            value = args[++i];
        } else if (a.starts_with("--git-dir=") || a.starts_with("--work-tree=")) {
            value = a.substr(a.find('=') + 1);
        } else if ((a == "-c" || a == "--namespace" || a == "--config-env") &&
                   i + 1 < args.size()) {
            ++i;  // an option's value, not a folder
        }
        if (!value) continue;
        fs::path named = named_folder(*value, cwd);
        if (in_places(named, places)) return true;
        if (a == "-C") cwd = named;
    }
    return false;
}

bool environment_points_at(const std::vector<std::string>& env, const fs::path& cwd,
                           const std::vector<fs::path>& places) {
    for (std::string_view entry : env) {
        for (std::string_view name :
             {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_COMMON_DIR=", "GIT_INDEX_FILE="}) {
            if (entry.starts_with(name) &&
                in_places(named_folder(entry.substr(name.size()), cwd), places)) {
                return true;
            }
        }
    }
    return false;
}

// Whether one process stands in the way of removing the lock: it has it
// open, or it is a git at work in the repository, or it is a process of the
// engine's user that cannot be looked at closely enough to tell.
// `kernel_answered`: the kernel said that nobody has the lock open.
bool in_the_way(const Processes& processes, pid_t pid, const FileId& lock, std::string_view name,
                bool kernel_answered, const std::vector<fs::path>& places) {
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
    if (!owner->name.starts_with("git")) return false;

    auto cwd = processes.folder(pid);
    if (!cwd.value) return !cwd.gone;
    std::string where = cwd.value->string();
    if (where.ends_with(" (deleted)")) where.resize(where.size() - 10);
    if (in_places(fs::path(where), places)) return true;
    auto args = processes.command_line(pid);
    if (!args.value) return !args.gone;
    if (command_points_at(*args.value, where, places)) return true;
    auto env = processes.environment(pid);
    if (!env.value) return !env.gone;
    return environment_points_at(*env.value, where, places);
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
        return Owner{0, 0, "?"};
    }
    Owner o;
    bool uids = false;
    for (std::string_view line : lumvane::base::split_lines(*status.value)) {
        if (line.starts_with("Name:")) {
            o.name = std::string(lumvane::base::trim(line.substr(5)));
        } else if (line.starts_with("Uid:")) {
            char* end = nullptr;
            std::string fields(line.substr(4));
            o.real = static_cast<uid_t>(std::strtoul(fields.c_str(), &end, 10));
            o.effective = static_cast<uid_t>(std::strtoul(end, nullptr, 10));
            uids = true;
        }
    }
    if (!uids) return Owner{0, 0, "?"};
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

Seen<fs::path> Processes::folder(pid_t pid) const {
    Seen<std::string> target = link_text(proc(pid) / "cwd");
    if (!target.value) return Seen<fs::path>{target.gone, std::nullopt};
    return Seen<fs::path>{false, fs::path(*target.value)};
}

Seen<std::vector<std::string>> Processes::command_line(pid_t pid) const {
    return nul_separated(proc(pid) / "cmdline");
}

Seen<std::vector<std::string>> Processes::environment(pid_t pid) const {
    return nul_separated(proc(pid) / "environ");
}

std::optional<bool> Processes::open_elsewhere(int fd) const {
    return lease_says_open(fd);
}

Folders folders_of(const fs::path& root, const fs::path& git_dir) {
    Folders f{git_dir, git_dir, {root}};
    if (git_dir.empty()) return f;
    if (auto common = files::read_regular(git_dir / "commondir")) {
        fs::path shared(std::string(lumvane::base::trim(*common)));
        f.common_dir = (shared.is_absolute() ? shared : git_dir / shared).lexically_normal();
    }
    // The main work tree holds the common folder as its ".git".
    if (f.common_dir.filename() == ".git") f.work_trees.push_back(f.common_dir.parent_path());
    std::error_code ec;
    for (fs::directory_iterator it(f.common_dir / "worktrees", ec), end; !ec && it != end;
         it.increment(ec)) {
        // "gitdir" names the linked work tree's ".git" file.
        if (auto dot_git = files::read_regular(it->path() / "gitdir")) {
            fs::path file(std::string(lumvane::base::trim(*dot_git)));
            if (file.is_absolute()) f.work_trees.push_back(file.parent_path());
        }
    }
    return f;
}

std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders) {
    for (std::string_view line : lumvane::base::split_lines(stderr_text)) {
        auto name = named_lock(line);
        if (!name || name->find('\n') != std::string::npos) continue;
        fs::path lock(*name);
        if (!lock.is_absolute()) {
            if (folders.work_trees.empty()) continue;
            lock = folders.work_trees.front() / lock;
        }
        lock = lock.lexically_normal();
        for (const fs::path& folder : {folders.git_dir, folders.common_dir}) {
            if (auto c = within(lock, folder)) return c;
        }
    }
    return std::nullopt;
}

bool remove_if_abandoned(const Candidate& lock, const Folders& folders, const Policy& policy) {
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
    const FileId id{st.st_dev, st.st_ino};
    const std::vector<fs::path> where = places(folders);
    const pid_t self = ::getpid();
    for (pid_t pid : processes.ids()) {
        if (pid == self) continue;
        if (in_the_way(processes, pid, id, name, open.has_value(), where)) return false;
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
