#include "base/engine_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "base/unique_fd.h"

namespace lumvane::base::engine_end {

namespace {

// One message: what to do with which group.
struct Message {
    int32_t watch;  // 1: end it with the engine; 0: forget it
    int32_t group;
};

constexpr int kSocket = 3;
constexpr int kMaxGroups = 4096;
constexpr int kMaxProcesses = 1 << 16;
constexpr int kRounds = 50;

// The watchdog runs before the program's own start-up: it only makes system
// calls (no allocation, no library state) until it exits.

struct Process {
    int32_t pid;
    int32_t parent;
    int32_t group;
    bool ours;
};

// The number at the start of `text`, stopping at the first non-digit.
int32_t number(const char*& text, const char* end) {
    int32_t n = 0;
    while (text < end && *text >= '0' && *text <= '9') n = n * 10 + (*text++ - '0');
    return n;
}

// Parent and group of one process from /proc/<pid>/stat: "pid (name) state
// parent group …", where the name may hold anything, parentheses too.
bool read_stat(int32_t pid, Process& p) {
    char path[32] = "/proc/";
    char digits[12];
    int count = 0;
    for (int32_t n = pid; n > 0 && count < 11; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    int at = 6;
    while (count > 0) path[at++] = digits[--count];
    const char* tail = "/stat";
    while (*tail) path[at++] = *tail++;
    path[at] = 0;

    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    const char* end = buf + n;
    const char* close = nullptr;
    for (const char* c = buf; c < end; ++c)
        if (*c == ')') close = c;
    if (!close || end - close < 6) return false;
    const char* c = close + 4;  // past ") S "
    p.pid = pid;
    p.parent = number(c, end);
    if (c >= end) return false;
    ++c;
    p.group = number(c, end);
    p.ours = false;
    return true;
}

// Every process of the machine; the count read.
int scan(Process* table) {
    int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    int count = 0;
    alignas(8) char buf[8192];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buf + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            const char* end = name;
            while (*end) ++end;
            const char* c = name;
            const int32_t pid = number(c, end);
            if (c != end || pid <= 1 || count >= kMaxProcesses) continue;
            if (read_stat(pid, table[count])) ++count;
        }
    }
    ::close(dir);
    return count;
}

// Marks the processes of the groups and everything they started, also in
// groups and sessions of their own (a shell the program started in the
// background), by following parents.
void mark(Process* table, int count, const int32_t* groups, int group_count) {
    for (int i = 0; i < count; ++i)
        for (int g = 0; g < group_count; ++g)
            if (table[i].group == groups[g]) table[i].ours = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < count; ++i) {
            if (table[i].ours) continue;
            for (int j = 0; j < count; ++j)
                if (table[j].ours && table[j].pid == table[i].parent) {
                    table[i].ours = true;
                    changed = true;
                    break;
                }
        }
    }
}

// Stops every marked process, again until no new one appears (a stopped
// process starts no other and, alive, keeps its children's parent link), then
// kills them all.
void end_groups(const int32_t* groups, int group_count) {
    void* memory = ::mmap(nullptr, (sizeof(Process) + sizeof(int32_t)) * kMaxProcesses,
                          PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        for (int g = 0; g < group_count; ++g) ::kill(-groups[g], SIGKILL);
        return;
    }
    // The groups at once, before the program sees its input end and leaves
    // its children to the system, where nothing links them to it any more.
    for (int g = 0; g < group_count; ++g) ::kill(-groups[g], SIGSTOP);
    auto* table = static_cast<Process*>(memory);
    auto* stopped = reinterpret_cast<int32_t*>(table + kMaxProcesses);
    int stopped_count = 0;
    const int32_t self = static_cast<int32_t>(::getpid());
    for (int round = 0; round < kRounds; ++round) {
        const int count = scan(table);
        mark(table, count, groups, group_count);
        int fresh = 0;
        for (int i = 0; i < count; ++i) {
            if (!table[i].ours || table[i].pid == self) continue;
            bool known = false;
            for (int s = 0; s < stopped_count && !known; ++s) known = stopped[s] == table[i].pid;
            if (known || stopped_count >= kMaxProcesses) continue;
            ::kill(table[i].pid, SIGSTOP);
            stopped[stopped_count++] = table[i].pid;
            ++fresh;
        }
        if (fresh == 0) break;
    }
    for (int g = 0; g < group_count; ++g) ::kill(-groups[g], SIGKILL);
    for (int s = 0; s < stopped_count; ++s) ::kill(stopped[s], SIGKILL);
}

void close_from(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0u, 0) == 0) return;
#endif
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

constexpr const char* kName = "lumvane-guard";
constexpr const char* kMark = "LUMVANE_ENGINE_GUARD=1";

[[noreturn]] void watch() {
    // Started in a group of its own, away from what reaches the engine's
    // group (a Ctrl+C in a terminal); nor may a signal meant for the engine
    // alone end it first.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
        ::sigaction(sig, &ignore, nullptr);
    ::prctl(PR_SET_NAME, kName, 0, 0, 0);
    (void)::chdir("/");
    close_from(kSocket + 1);

    int32_t groups[kMaxGroups];
    int count = 0;
    for (;;) {
        Message m{};
        ssize_t n = ::recv(kSocket, &m, sizeof m, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the engine is gone
        if (n != static_cast<ssize_t>(sizeof m) || m.group <= 1) continue;
        if (m.watch) {
            if (count < kMaxGroups) groups[count++] = m.group;
        } else {
            for (int i = 0; i < count; ++i)
                if (groups[i] == m.group) {
                    groups[i] = groups[--count];
                    break;
                }
        }
    }
    if (count > 0) end_groups(groups, count);
    ::_exit(0);
}

// The watchdog is the engine's own program started again (a fresh image, not
// a copy of the engine's memory), recognised here before anything else of the
// program runs.
__attribute__((constructor)) void become_the_watchdog_when_asked(int argc, char** argv,
                                                                 char** envp) {
    if (argc != 1 || !argv || !argv[0] || std::strcmp(argv[0], kName) != 0) return;
    if (!envp || !envp[0] || std::strcmp(envp[0], kMark) != 0) return;
    watch();
}

class Watchdog {
  public:
    void send(Message m) {
        std::lock_guard lock(mutex_);
        if (!started_) start();
        if (!socket_.valid()) return;
        ssize_t n;
        do {
            n = ::send(socket_.get(), &m, sizeof m, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0) socket_.reset();  // the watchdog is gone: nothing more to tell it
    }

  private:
    void start() {
        started_ = true;
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
        UniqueFd mine(ends[0]), its(ends[1]);
        // Moved onto its place in the watchdog, where it must stay open.
        if (its.get() == kSocket) its = UniqueFd(::fcntl(its.get(), F_DUPFD_CLOEXEC, kSocket + 1));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, its.get(), kSocket);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        std::string name = kName, mark = kMark;
        char* argv[] = {name.data(), nullptr};
        char* envp[] = {mark.data(), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, envp);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failed == 0) socket_ = std::move(mine);
    }

    std::mutex mutex_;
    bool started_ = false;
    UniqueFd socket_;
};

// One watchdog for the whole process, since it watches the process itself.
Watchdog& watchdog() {
    static Watchdog one;
    return one;
}

}  // namespace

void end_group_with_engine(pid_t group) {
    watchdog().send(Message{1, static_cast<int32_t>(group)});
}

void forget_group(pid_t group) {
    watchdog().send(Message{0, static_cast<int32_t>(group)});
}

}  // namespace lumvane::base::engine_end
