#include "descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace lumvane::base::descendants {

namespace {

constexpr int kMaxProcesses = 1 << 16;
// How long processes that do not stop yet (in an uninterruptible wait) are
// waited for before they are killed all the same.
constexpr int64_t kStopWaitNs = 2'000'000'000;

struct Process {
    int32_t pid;
    int32_t parent;
};

struct Held {
    int32_t pid;
    bool stopped;  // seen stopped (or ended): it starts and reaps nothing more
};

// The number at the start of `text`, stopping at the first non-digit.
int32_t number(const char*& text, const char* end) {
    int32_t n = 0;
    while (text < end && *text >= '0' && *text <= '9') n = n * 10 + (*text++ - '0');
    return n;
}

// Appends the decimal digits of `n` at `at`; the position after them.
char* put_number(char* at, int32_t n) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 11);
    while (count > 0) *at++ = digits[--count];
    return at;
}

char* put_text(char* at, const char* text) {
    while (*text) *at++ = *text++;
    *at = 0;
    return at;
}

// State and parent from a "pid (name) state parent …" stat file, where the
// name may hold anything, parentheses too.
bool read_stat(const char* path, char& state, int32_t& parent) {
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
    if (!close || end - close < 5) return false;
    state = close[2];
    const char* c = close + 4;  // past ") S "
    parent = number(c, end);
    return true;
}

// Calls `f(id)` for every numeric entry of the folder.
template <class F>
void each_number(const char* folder, F&& f) {
    int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[4096];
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
            const int32_t id = number(c, end);
            if (c == end && id > 0) f(id);
        }
    }
    ::close(dir);
}

// Every process of the machine with its parent; the count read.
int scan(Process* table) {
    int count = 0;
    each_number("/proc", [&](int32_t pid) {
        if (count >= kMaxProcesses) return;
        char path[40];
        put_text(put_number(put_text(path, "/proc/"), pid), "/stat");
        char state;
        int32_t parent;
        if (read_stat(path, state, parent)) table[count++] = {pid, parent};
    });
    return count;
}

// Whether every thread of the process has stopped or ended (or the process
// is gone): none of them is still in the middle of starting a child.
bool has_stopped(int32_t pid) {
    char tasks[40];
    put_text(put_number(put_text(tasks, "/proc/"), pid), "/task");
    bool all = true;
    each_number(tasks, [&](int32_t tid) {
        char path[64];
        put_text(put_number(put_text(put_text(path, tasks), "/"), tid), "/stat");
        char state;
        int32_t parent;
        if (read_stat(path, state, parent) && state != 'T' && state != 't' && state != 'Z' &&
            state != 'X')
            all = false;
    });
    return all;
}

int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Held* find(Held* held, int count, int32_t pid) {
    for (int i = 0; i < count; ++i)
        if (held[i].pid == pid) return &held[i];
    return nullptr;
}

}  // namespace

void end_all() {
    const size_t size = (sizeof(Process) + sizeof(Held)) * kMaxProcesses;
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    auto* table = static_cast<Process*>(memory);
    auto* held = reinterpret_cast<Held*>(table + kMaxProcesses);
    int held_count = 0;
    const int32_t self = static_cast<int32_t>(::getpid());
    const int64_t give_up = now_ns() + kStopWaitNs;
    for (;;) {
        // A process is stopped only once its parent is seen stopped (or is
        // this one, which reaps nothing meanwhile): its id then still names
        // it, since nothing can have reaped it.
        const int count = scan(table);
        int fresh = 0;
        for (int i = 0; i < count && held_count < kMaxProcesses; ++i) {
            const Process& p = table[i];
            if (p.pid == self || find(held, held_count, p.pid)) continue;
            const Held* parent = find(held, held_count, p.parent);
            if (p.parent != self && !(parent && parent->stopped)) continue;
            ::kill(p.pid, SIGSTOP);
            held[held_count++] = {p.pid, false};
            ++fresh;
        }
        int running = 0;
        for (int i = 0; i < held_count; ++i) {
            if (held[i].stopped) continue;
            held[i].stopped = has_stopped(held[i].pid);
            // Newly stopped: its children are looked for in one more round.
            if (held[i].stopped)
                ++fresh;
            else
                ++running;
        }
        if (fresh == 0 && (running == 0 || now_ns() > give_up)) break;
        if (fresh == 0) {
            timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    for (int i = 0; i < held_count; ++i) ::kill(held[i].pid, SIGKILL);
    ::munmap(memory, size);
}

}  // namespace lumvane::base::descendants
