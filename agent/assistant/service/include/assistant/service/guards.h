#pragma once
// What keeps the assistant away from the user's Git history: the shell
// commands it may not run, and the message that asks it to resolve a merge's
// conflicts by editing only.

#include <string>
#include <vector>

namespace lumvane::assistant::service {

// The shell commands the assistant program refuses without asking:
// "Bash(git <sub>:*)" for the twelve history-writing subcommands, in order,
// then the other destructive forms (forced or deleting branch changes,
// ref deletion, forced clean, restore, reflog expiry, pruning gc), then all
// of them again after git's global options.
std::vector<std::string> git_forbidden();

// The request to resolve the conflicts of `files`; no final line feed.
std::string conflicts_message(const std::vector<std::string>& files);

}  // namespace lumvane::assistant::service
