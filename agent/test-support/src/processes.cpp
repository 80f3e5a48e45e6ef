#include "testing/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char state_of(pid_t pid) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty()) return 0;
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}

}  // namespace

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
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
        char state = state_of(info.pid);
        if (state == 0 || state == 'Z' || state == 'X') continue;
        std::string args = read_proc_file(entry.path() / "cmdline");
        for (char& c : args)
            if (c == '\0') c = ' ';
        info.command_line = args;
        std::error_code cwd_ec;
        info.cwd = fs::read_symlink(entry.path() / "cwd", cwd_ec);
        if (match(info)) found.push_back(std::move(info));
    }
    return found;
}

bool no_process_left(const std::function<bool(const ProcessInfo&)>& match) {
    return eventually([&] { return live_processes(match).empty(); });
}

bool process_alive(pid_t pid) {
    char state = state_of(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

bool process_ends(pid_t pid) {
    return eventually([&] {
        char state = state_of(pid);
        return state == 0 || state == 'Z' || state == 'X';
    });
}

}  // namespace lumvane::testing
