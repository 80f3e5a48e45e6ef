#pragma once
// A stand-in for the git program: a shell script that runs `on_clone` (shell
// code; `$dest` holds the destination) before a clone, and otherwise passes
// every run to the real git. Lets tests hold a clone at a known point.

#include <filesystem>
#include <string>

namespace lumvane::testing {

std::filesystem::path write_git_wrapper(const std::filesystem::path& dir,
                                        const std::string& on_clone);

// A stand-in that appends each run's arguments, one line per run, to `log`
// and then runs the real git.
std::filesystem::path write_logging_git(const std::filesystem::path& dir,
                                        const std::filesystem::path& log);

// Shell code for `on_clone`: prints one progress line, then waits until the
// file `gate` exists, then goes on with the real clone.
std::string hold_clone_until(const std::filesystem::path& gate);

}  // namespace lumvane::testing
