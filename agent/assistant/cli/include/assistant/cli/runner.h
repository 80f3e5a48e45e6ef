#pragma once
// Running the claude program: the environment helpers.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumvane::assistant::cli::runner {

// A child's complete environment, by variable name.
using Environment = std::map<std::string, std::string>;

// Puts `folders` in front of the child's PATH ("PATH" exactly; "/usr/bin:/bin"
// when there is none or it is empty). Folders are neither checked nor
// de-duplicated.
void prepend_paths(Environment& environment, const std::vector<std::string>& folders);

// Adds `entries` (key, value) to the configuration that every git the child
// starts takes from its environment (GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n>,
// GIT_CONFIG_VALUE_<n>), after the ones already there, so that they win over
// those and over every configuration file. A count that is not a number is
// replaced, as git would refuse to run with it.
void add_git_config(Environment& environment,
                    const std::vector<std::pair<std::string, std::string>>& entries);

// What every start of the program adds to its environment: no git it starts,
// its own or a shell command's, runs a program a repository names (a bare
// repository carried as plain files, whose configuration may name a
// file-system monitor, is used only when named with --git-dir, and no
// configured monitor is started); and each of its shell commands starts in
// the chat's folder, not where an earlier `cd` left it, so that where a
// command runs can be told from its own text.
void add_program_guards(Environment& environment);

}  // namespace lumvane::assistant::cli::runner
