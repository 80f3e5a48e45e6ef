#pragma once
// Why a turn cannot work in an isolated worktree copy of the project.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/git/git.h"

namespace lumvane::assistant::chat::work::isolation {

struct AlreadyCopy {
    bool operator==(const AlreadyCopy&) const = default;
};
struct NotRepository {
    bool operator==(const NotRepository&) const = default;
};
struct NoCommit {
    bool operator==(const NoCommit&) const = default;
};
struct Changes {
    std::vector<std::string> files;  // in git's order
    size_t untracked = 0;
    bool operator==(const Changes&) const = default;
};

struct Blocker : std::variant<AlreadyCopy, NotRepository, NoCommit, Changes> {
    using variant::variant;
    // The reason shown to the user.
    std::string reason() const;
};

// Nothing when an isolated copy can be made. Runs `git`, the engine's: call
// it as blocking work.
std::optional<Blocker> blocker(const lumvane::core::Git& git, const std::filesystem::path& project,
                               bool skip_changes);

}  // namespace lumvane::assistant::chat::work::isolation
