#pragma once
// Repositories in the shapes the merge and conflict tests need.

#include <filesystem>
#include <string>

#include "core/git/repo.h"

namespace lumvane::core::testing {

// main and feature both changed "a.txt" since "base"; "feature" also added
// "new.txt". The branch left checked out is main.
void diverged_with_conflict(const std::filesystem::path& dir);

// The same shape, stopped in the merge of feature into main.
void stopped_merge(const std::filesystem::path& dir);

}  // namespace lumvane::core::testing
