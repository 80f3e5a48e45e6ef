#pragma once
// The machine's git, for fixtures and for tests that build a Git value.

#include <filesystem>
#include <string>

namespace lumvane::testing {

// The first "git" on PATH, else /usr/bin/git.
const std::filesystem::path& system_git_path();
// What it answers to "--version", without "git version ".
const std::string& system_git_version();

}  // namespace lumvane::testing
