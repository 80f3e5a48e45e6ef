/*
 * Reads /proc so that tests can check which processes run and whether they end. stat_of takes the
 * state, name and parent from a process's stat file, and the public functions treat a missing
 * process, a zombie (Z) and a dead one (X) alike as not alive. The waiting functions repeat such a
 * check through eventually.
 */
#include "testing/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace lumvane::testing {

namespace fs = std::filesystem;

namespace {

// A /proc file read whole, or what was read before the process went away:
// streams throw when a read fails with ESRCH halfway.
std::string read_proc_file(const fs::path& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// State letter, name and parent from /proc/<pid>/stat ("pid (name) state
// parent …", where the name may hold anything); state 0 when the process is
// gone.
struct Stat {
    char state = 0;
    std::string name;
    pid_t parent = 0;
};

Stat stat_of(pid_t pid) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    Stat s;
    auto open = text.find('(');
    // The name may itself hold a parenthesis, so the last one closes it: "42 (a) b) S 7" gives the
    // name "a) b", state S and parent 7.
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size())
        return s;
    s.state = text[close + 2];
    s.name = text.substr(open + 1, close - open - 1);
    if (close + 4 < text.size()) s.parent = static_cast<pid_t>(std::atol(text.c_str() + close + 4));
    return s;
}

char state_of(pid_t pid) {
    return stat_of(pid).state;
}

}  // namespace

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
    // Only the sleeps are counted, so a slow check makes the wait longer than within. A limit of
    // 50 ms means up to six checks, the last one after the final sleep; a limit of zero still
    // means one.
    for (auto waited = std::chrono::milliseconds(0); waited < within;
         waited += std::chrono::milliseconds(10)) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::vector<ProcessInfo> live_processes(const std::function<bool(const ProcessInfo&)>& match) {
    std::vector<ProcessInfo> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo info;
        info.pid = static_cast<pid_t>(std::stol(name));
        Stat stat = stat_of(info.pid);
        // A process may end between the listing and this read, which shows as state 0.
        if (stat.state == 0 || stat.state == 'Z' || stat.state == 'X') continue;
        info.parent = stat.parent;
        info.name = std::move(stat.name);
        std::string args = read_proc_file(entry.path() / "cmdline");
        // Each argument in cmdline ends in a zero byte, so the text usually ends in a space:
        // "sleep 5 ".
        for (char& c : args)
            if (c == '\0') c = ' ';
        info.command_line = args;
        std::error_code cwd_ec;
        // If the link cannot be read, as for another user's process, cwd stays empty and the
        // process is still offered to match.
        info.cwd = fs::read_symlink(entry.path() / "cwd", cwd_ec);
        if (match(info)) found.push_back(std::move(info));
    }
    return found;
}

bool no_process_left(const std::function<bool(const ProcessInfo&)>& match) {
    // One look that finds no match is enough; processes started later are not noticed.
    return eventually([&] { return live_processes(match).empty(); });
}

std::string unique_sleep(int n) {
    std::string id = std::to_string(::getpid());
    // Of one width, so that no id and number run together as another's.
    id.insert(0, 10 - std::min<size_t>(id.size(), 10), '0');
    return "sleep 333." + id + std::to_string(n) + "s";
}

bool process_alive(pid_t pid) {
    char state = state_of(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// A zombie counts as ended, so a child need not be reaped first.
bool process_ends(pid_t pid) {
    return eventually([&] {
        char state = state_of(pid);
        return state == 0 || state == 'Z' || state == 'X';
    });
}

}  // namespace lumvane::testing
