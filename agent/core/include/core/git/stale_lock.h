#pragma once
// A lock file that a killed git (or a power cut) left behind blocks every
// later write for good; one that no live process holds may be removed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumvane::core::stale_lock {

// How old a lock must be before it can count as left behind: a git that has
// just made it may not have opened it yet.
inline constexpr std::chrono::seconds kMinimumAge{5};

// The lock file that git reports it could not create ("Unable to create
// '….lock': File exists."), relative paths taken from `folder`; nothing when
// the text reports none.
std::optional<std::filesystem::path> reported(std::string_view stderr_text,
                                              const std::filesystem::path& folder);

// Removes `lock` when it is a regular file inside one of `repository_folders`,
// at least kMinimumAge old, no process has it open and no git process works
// inside those folders (read from /proc). True when it was removed.
bool remove_if_abandoned(const std::filesystem::path& lock,
                         const std::vector<std::filesystem::path>& repository_folders);

}  // namespace lumvane::core::stale_lock
