#pragma once
// The words of a lock that stays: what the user is told of the file and of
// the processes at work where it is.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/git/stale_lock.h"

namespace lumvane::core::stale_lock {

// REPO_BUSY for a removal the user asked for while a git, or a process a git
// started, works in the repository: `seen` as a survey orders them, the git
// first; `name` is the lock's file name.
Error git_at_work(const std::vector<LockProcess>& seen, const std::string& name);

}  // namespace lumvane::core::stale_lock
