#pragma once
// The permission mode that the assistant's own settings files choose by
// default.

#include <filesystem>
#include <optional>
#include <string>

namespace lumvane::assistant::account::settings::claude_settings {

// Which settings file chose the mode. A project's files come from whoever
// wrote the repository, so callers may trust them less than the user's own.
enum class Origin { ProjectLocal, Project, User };

struct ReadMode {
    std::string mode;
    Origin origin = Origin::User;
};

// The first mode found in the project's ".claude/settings.local.json", its
// ".claude/settings.json", then the user's "settings.json".
std::optional<ReadMode> default_mode(const std::filesystem::path& project,
                                     const std::filesystem::path& user_claude_dir);
// The mode of the user's "settings.json" in their assistant folder.
std::optional<std::string> user_default_mode(const std::filesystem::path& user_claude_dir);
// "permissions.defaultMode" of one settings file when it is a text.
std::optional<std::string> mode_in(const std::filesystem::path& settings_file);

}  // namespace lumvane::assistant::account::settings::claude_settings
