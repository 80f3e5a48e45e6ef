#include "testing/processes.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace lumvane::testing {

namespace fs = std::filesystem;

namespace {

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return 0;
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
        std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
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
