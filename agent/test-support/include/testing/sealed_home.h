#pragma once
// Tests never read the developer's Git configuration: every test program
// gets a home folder of its own (made once, removed at exit), and git runs
// of fixtures, of the engine under test and of the test program itself see
// only that home, as git's own test suite does.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumvane::testing {

const std::filesystem::path& sealed_home();

// HOME, XDG_CONFIG_HOME and GIT_CONFIG_GLOBAL inside sealed_home(), and
// GIT_CONFIG_NOSYSTEM: set on top of a child's environment. Nothing once
// seal_environment() ran: children then inherit the sealed values, or the
// ones a test set in their place.
std::vector<std::pair<std::string, std::string>> sealed_git_environment();

// Sets the same variables in this process, for git runs made in-process.
void seal_environment();

}  // namespace lumvane::testing
