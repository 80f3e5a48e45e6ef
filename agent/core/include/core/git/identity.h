#pragma once
// The author identity a commit needs: git's "user.name" and "user.email".

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "core/error.h"
#include "core/git/git.h"

namespace lumvane::core {

struct Identity {
    std::optional<std::string> name;
    std::optional<std::string> email;
};
void to_json(lumvane::base::json& j, const Identity& id);

namespace commit {

// With a folder, as git resolves it there (the repository's own settings
// count); without one, the user's global and the system values. Never fails.
Identity identity(const Git& git, const std::optional<std::filesystem::path>& folder);

// Writes both trimmed values to the user's global configuration.
Result<Unit> set_global_identity(const Git& git, std::string_view name, std::string_view email);

}  // namespace commit
}  // namespace lumvane::core
