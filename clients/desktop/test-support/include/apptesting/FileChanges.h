#pragma once

// A changed file as the engine's status gives it, for tests that build a status by hand.

#include <optional>
#include <utility>

#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::testing {

inline FileChange changeOf(QString path, std::optional<ChangeKind> staged,
                           std::optional<ChangeKind> unstaged, bool conflicted = false) {
    FileChange file;
    file.path = std::move(path);
    file.staged = staged;
    file.unstaged = unstaged;
    file.conflicted = conflicted;
    return file;
}

}  // namespace lumvane::app::testing
