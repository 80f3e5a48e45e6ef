#pragma once
// The chat engine's own way of running git in a folder: no time limit, no
// cancellation, standard output only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::assistant::chat::git {

// git's trimmed standard output (invalid UTF-8 replaced), or nothing when it
// could not start or did not succeed. Status runs never take the index lock.
std::optional<std::string> git(const std::vector<std::string>& args,
                               const std::filesystem::path& folder);

}  // namespace lumvane::assistant::chat::git
