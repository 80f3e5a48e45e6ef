#pragma once
// git's event trace of one run (GIT_TRACE2_EVENT): a file in the run's
// private folder, made here before git starts. The engine reads it through
// its own descriptor, so a hook that removes or replaces the file changes
// nothing of what is read; one that empties, cuts or floods it leaves a trace
// that tells nothing.

#include <filesystem>

#include "base/unique_fd.h"
#include "core/error.h"

namespace lumvane::core {

// What git's own events say of the hooks git itself ran (not those of a git
// that a hook ran, nor a remote's).
enum class HookOutcome { AllSucceeded, OneFailed, Unknown };

class TraceFile {
  public:
    // A new, empty file at `path` (which must not exist), 0600.
    static Result<TraceFile> create(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    // Unknown unless the whole trace, within its size limit, holds git's own
    // events from its first ("version") to its last ("atexit"), each child's
    // end matching its start.
    HookOutcome hooks() const;

  private:
    TraceFile(std::filesystem::path path, lumvane::base::UniqueFd fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    std::filesystem::path path_;
    lumvane::base::UniqueFd fd_;
};

// The same reading of a trace's text.
HookOutcome hook_outcome(std::string_view trace);

}  // namespace lumvane::core
