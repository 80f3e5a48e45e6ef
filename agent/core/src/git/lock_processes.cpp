// The machine's processes as /proc shows them to the lock remover, and the
// register of the engine's own git runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "core/git/stale_lock.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

// The PID namespace the kernel starts with has this fixed inode.
constexpr std::string_view kInitialPidNamespace = "pid:[4026531836]";

fs::path proc_entry(pid_t pid) {
    return fs::path("/proc") / std::to_string(pid);
}

// What a failed read of /proc says about the process.
template <class T>
Seen<T> unread(int error) {
    Seen<T> seen;
    seen.gone = error == ENOENT || error == ESRCH;
    return seen;
}

Seen<std::string> whole_file(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return unread<std::string>(errno);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unread<std::string>(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return Seen<std::string>{false, std::move(text)};
}

Seen<std::string> proc_link(const fs::path& link) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return unread<std::string>(errno);
    target.resize(static_cast<size_t>(n));
    return Seen<std::string>{false, std::move(target)};
}

// "pid (name) state ppid … starttime …": the name may hold anything, so the
// fields are read after its last ")".
Seen<Lineage> lineage_of(pid_t pid) {
    Seen<std::string> stat = whole_file(proc_entry(pid) / "stat");
    if (!stat.value) return Seen<Lineage>{stat.gone, std::nullopt};
    const size_t close = stat.value->rfind(')');
    if (close == std::string::npos) return {};
    // After the name: state (3), ppid (4), …, starttime (22).
    const char* at = stat.value->c_str() + close + 1;
    Lineage lineage;
    char state = 0;
    int parent = 0;
    int consumed = 0;
    if (std::sscanf(at, " %c %d%n", &state, &parent, &consumed) != 2) return {};
    at += consumed;
    for (int field = 5; field < 22; ++field) {
        while (*at == ' ') ++at;
        while (*at && *at != ' ') ++at;
    }
    char* end = nullptr;
    lineage.started = std::strtoull(at, &end, 10);
    if (end == at) return {};
    lineage.parent = static_cast<pid_t>(parent);
    return Seen<Lineage>{false, lineage};
}

}  // namespace

bool Processes::all_in_sight() const {
    Seen<std::string> own = proc_link("/proc/self/ns/pid");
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
    Seen<std::string> status = whole_file(proc_entry(pid) / "status");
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
    const fs::path fds = proc_entry(pid) / "fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return unread<std::vector<FileId>>(errno);
    std::vector<FileId> found;
    const std::string suffix = "/" + std::string(name);
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // Only what could be the lock is looked at closely.
        Seen<std::string> target = proc_link(fds / e->d_name);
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

Seen<Lineage> Processes::lineage(pid_t pid) const {
    return lineage_of(pid);
}

Seen<UniqueFd> Processes::working_folder(pid_t pid) const {
    UniqueFd fd(::open((proc_entry(pid) / "cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return unread<UniqueFd>(errno);
    return Seen<UniqueFd>{false, std::move(fd)};
}

Seen<std::string> Processes::environment(pid_t pid) const {
    return whole_file(proc_entry(pid) / "environ");
}

Seen<std::string> Processes::mount_namespace(pid_t pid) const {
    return proc_link(proc_entry(pid) / "ns" / "mnt");
}

Seen<std::string> Processes::pid_namespace(pid_t pid) const {
    return proc_link(proc_entry(pid) / "ns" / "pid");
}

std::string Processes::name(pid_t pid) const {
    Seen<std::string> comm = whole_file(proc_entry(pid) / "comm");
    if (!comm.value) return {};
    return lumvane::base::lossy_utf8(lumvane::base::trim(*comm.value));
}

std::string Processes::program(pid_t pid) const {
    Seen<std::string> exe = proc_link(proc_entry(pid) / "exe");
    if (!exe.value) return {};
    std::string_view path = *exe.value;
    // A program replaced on disk since it started (an upgrade) is still itself.
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    return fs::path(path).filename().string();
}

Seen<std::string> Processes::command(pid_t pid) const {
    return whole_file(proc_entry(pid) / "cmdline");
}

std::optional<bool> Processes::open_elsewhere(int fd) const {
    // A lease broken meanwhile is signalled: with a signal ignored unless
    // handled, never SIGIO, which would end the engine.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
    // A write lease is granted only while nobody else has the file open.
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) return true;
    return std::nullopt;
}

OwnRuns::Entry::~Entry() {
    if (!runs_) return;
    std::lock_guard<std::mutex> held(runs_->lock_);
    runs_->runs_.erase(key_);
}

OwnRuns::Entry OwnRuns::add(pid_t pid, const fs::path& folder) {
    // Read while the child is not yet reaped: its id is still its own.
    Seen<Lineage> lineage = lineage_of(pid);
    if (!lineage.value) return Entry();
    std::lock_guard<std::mutex> held(lock_);
    const unsigned long key = next_++;
    runs_[key] = Run{pid, lineage.value->started, folder};
    return Entry(this, key);
}

std::optional<std::vector<OwnRuns::Run>> OwnRuns::in_once_started(const fs::path& folder) const {
    std::unique_lock<std::shared_timed_mutex> started(starting_, std::defer_lock);
    if (!started.try_lock_for(kStartsAwaited)) return std::nullopt;
    return in(folder);
}

std::vector<OwnRuns::Run> OwnRuns::in(const fs::path& folder) const {
    std::vector<Run> found;
    std::lock_guard<std::mutex> held(lock_);
    for (const auto& [key, run] : runs_) {
        if (run.folder == folder) found.push_back(run);
    }
    return found;
}

}  // namespace lumvane::core::stale_lock
