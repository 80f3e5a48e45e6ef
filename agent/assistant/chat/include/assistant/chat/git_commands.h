#pragma once
// What a shell command asked for by the assistant does to Git, read from its
// text alone. Both the chat state's Git warning and the allow-always scopes
// rely on it, so that a command which changes the repository is never
// approved without the user seeing it.

#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::git_commands {

// Whether `command` writes to Git: somewhere in it a git word (`git`, a path
// ending in "/git", an alias definition) is followed, past git's global
// options, by a subcommand that changes history, branches, refs or the
// working tree (commit, push, reset, `branch -D`, `clean -f`, `restore`…).
// The text is read as a whole, so a git run inside `sh -c '…'`, `$(…)`, a
// script written on the spot or an alias being defined counts as well.
bool writes(std::string_view command);

// Whether a git command line, split into its words, does more than what its
// first two words name: an option after them that deletes, forces, moves,
// copies or edits (`--delete`, `-D`, `-f`, `--force`, `-m`, `--unset`,
// `--add`, `--replace-all`…), or a value given to `git config`. `words[0]`
// is expected to be "git".
bool changes_beyond_prefix(const std::vector<std::string_view>& words);

}  // namespace lumvane::assistant::chat::git_commands
