#pragma once
// The assistant program as a plain command: one-shot runs and the version
// probe, whose successful answers are kept for the whole process.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/account/cli_version.h"
#include "base/expected.h"
#include "base/process.h"
#include "base/rt/runtime.h"

namespace lumvane::assistant::account::cli {

// A "claude --version" that never ends must not hold every turn's version
// check: a run is killed with its process group after this long.
inline constexpr std::chrono::milliseconds kDefaultLimit{10'000};

// What a run that ended by itself printed on its standard output.
struct Output {
    lumvane::base::ExitStatus status;
    std::string out;
};

struct ClaudeCli {
    std::filesystem::path program;
    // Placed before every other argument.
    std::vector<std::string> args;
    // The child's whole environment; nothing is inherited.
    std::map<std::string, std::string> env;
    std::chrono::milliseconds limit = kDefaultLimit;

    // Runs the program once with `args` then `extra`, standard input and
    // standard error on nothing. The error describes a failed start or wait,
    // or a run that outlived `limit`.
    lumvane::base::Expected<Output, std::string> run_once(
        const std::vector<std::string>& extra) const;

    // The program's version, probed once per program path: a cached answer is
    // returned without starting it; failures are not cached.
    std::optional<Version> cli_version() const;
    // The same probe on the runtime's blocking pool, for tasks.
    lumvane::base::rt::Async<std::optional<Version>> cli_version(
        const lumvane::base::rt::Handle& rt) const;
};

// The process-wide cache from program path (lossy text) to version, locked for
// as long as the handle lives.
class Versions {
  public:
    std::map<std::string, Version>& operator*() { return map_; }
    std::map<std::string, Version>* operator->() { return &map_; }

  private:
    friend Versions versions();
    Versions(std::unique_lock<std::mutex> lock, std::map<std::string, Version>& map)
        : lock_(std::move(lock)), map_(map) {}
    std::unique_lock<std::mutex> lock_;
    std::map<std::string, Version>& map_;
};

Versions versions();

}  // namespace lumvane::assistant::account::cli
