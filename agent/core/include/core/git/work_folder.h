#pragma once
// Questions about a folder that may or may not be a repository, asked
// without opening it: whether it is one, whether it has a commit, and its
// short status.

#include <filesystem>
#include <optional>
#include <string>

#include "core/git/git.h"

namespace lumvane::core::work_folder {

// Whether git finds a repository with a working folder from `folder`.
bool in_work_tree(const Git& git, const std::filesystem::path& folder);
// Whether HEAD names a commit.
bool has_commit(const Git& git, const std::filesystem::path& folder);
// "status --porcelain" trimmed (invalid UTF-8 replaced), or nothing when git
// did not succeed. It takes no index lock.
std::optional<std::string> short_status(const Git& git, const std::filesystem::path& folder);

}  // namespace lumvane::core::work_folder
