#pragma once
// Where a new repository may be made: never the file system's root or a
// folder of the system, whose files a repository would take in whole.

#include <filesystem>
#include <optional>

#include "core/error.h"

namespace lumvane::core::new_repo_place {

// None when a repository may be made in `folder` (absolute); else why not.
// The folder is judged by its real path: links followed and ".." resolved as
// far as it exists, so no spelling of a system folder slips through.
std::optional<Error> refusal(const std::filesystem::path& folder);

}  // namespace lumvane::core::new_repo_place
