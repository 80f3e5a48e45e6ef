#pragma once
// What keeps the assistant away from the user's Git history: the shell
// commands it may not run, and the message that asks it to resolve a merge's
// conflicts by editing only.

#include <string>
#include <vector>

namespace lumvane::assistant::service {

// "Bash(git <sub>:*)" for the twelve history-writing subcommands, in order.
std::vector<std::string> git_forbidden();

// The request to resolve the conflicts of `files`; no final line feed.
std::string conflicts_message(const std::vector<std::string>& files);

}  // namespace lumvane::assistant::service
