#pragma once
// Recording the index as a new commit.

#include <string>

#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core::commit {

// Commits the index with `message` (given on standard input, so it has no
// length limit; comment lines and surrounding blank lines are stripped).
Result<Unit> create(const Repo& repo, const std::string& message);
// Concludes a stopped merge with git's prepared merge message.
Result<Unit> conclude_merge(const Repo& repo);

}  // namespace lumvane::core::commit
