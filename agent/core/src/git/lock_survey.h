#pragma once
// Who could be using a lock file: the processes of the engine's user that
// have it open or work inside the repository, each told a git (or started by
// one) or not, the engine's own runs in the repository and what they start
// excepted.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/git/stale_lock.h"

namespace lumvane::core::stale_lock {

struct Survey {
    // The strongest reason found among the processes to keep the lock: Open,
    // Git, Inside or Unsure; nothing when none gives one.
    std::optional<Hold> hold;
    // The processes seen having the lock open or working in the repository:
    // the gits, then what gits started, then the others, each by id.
    std::vector<LockProcess> seen;
    // One of `seen` that has the lock open, when one does.
    pid_t opener = 0;
    // The first process the engine could not judge, when one.
    pid_t unsure = 0;
};

// Looks at every process of the engine's user but the engine. `lock` is the
// file's identity and `name` its file name; `open` is the kernel's word on
// whether anyone has it open, nothing when it cannot tell: only then are the
// processes' open files read.
Survey survey(const Processes& processes, const Folders& folders, const OwnRuns* own,
              const FileId& lock, const std::string& name, std::optional<bool> open);

}  // namespace lumvane::core::stale_lock
