#pragma once
// Looking at the machine's processes from a test, through /proc: which live
// processes match, and whether one has ended.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumvane::testing {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    // The name the process gave itself (its "comm").
    std::string name;
    // The arguments joined with spaces.
    std::string command_line;
    std::filesystem::path cwd;
};

// Live processes (zombies excluded) that `match` accepts.
std::vector<ProcessInfo> live_processes(const std::function<bool(const ProcessInfo&)>& match);

// True once no live process matches; false if some still do after a
// generous wait (the kernel may take a moment to end killed processes).
bool no_process_left(const std::function<bool(const ProcessInfo&)>& match);

// True once `done` holds; false if it still does not after a generous wait
// (polled every 10 ms): no test waits on a clock.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds within = std::chrono::seconds(10));

// A `sleep` of 333 s whose command line no other test program runs, nor
// holds within its own: the fraction carries this process's id and `n`.
std::string unique_sleep(int n);

// True while `pid` runs; a zombie no longer counts, only its reaper is missing.
bool process_alive(pid_t pid);

// True once `pid` has ended (or only waits to be reaped); false if it still
// runs after a generous wait.
bool process_ends(pid_t pid);

}  // namespace lumvane::testing
