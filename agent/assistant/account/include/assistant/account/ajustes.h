#pragma once
// The permission mode that the assistant's own settings files choose by
// default.

#include <filesystem>
#include <optional>
#include <string>

namespace cuenta::ajustes::claude_settings {

// Which settings file chose the mode. A project's files come from whoever
// wrote the repository, so callers may trust them less than the user's own.
enum class Origen { ProjectLocal, Project, User };

struct ModoLeido {
    std::string modo;
    Origen origen = Origen::User;
};

// The first mode found in the project's ".claude/settings.local.json", its
// ".claude/settings.json", then the user's "settings.json".
std::optional<ModoLeido> default_mode(const std::filesystem::path& project,
                                      const std::filesystem::path& user_claude_dir);
// The mode of the user's "settings.json" in their assistant folder.
std::optional<std::string> user_default_mode(const std::filesystem::path& user_claude_dir);
// "permissions.defaultMode" of one settings file when it is a text.
std::optional<std::string> modo_en(const std::filesystem::path& settings_file);

}  // namespace cuenta::ajustes::claude_settings
