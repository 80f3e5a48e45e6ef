/*
 * Reads the default permission mode out of JSON settings files. mode_in does the work for one file
 * and gives nothing when the file, the "permissions" object or a string "defaultMode" is absent.
 * default_mode calls it on the project's local file, the project's shared file and the user's file
 * in turn, and reports which one answered; user_default_mode asks only the last.
 */
#include "assistant/account/settings.h"

#include "base/file.h"
#include "base/json.h"

namespace lumvane::assistant::account::settings::claude_settings {

namespace fs = std::filesystem;
using lumvane::base::json;

std::optional<std::string> mode_in(const fs::path& settings_file) {
    std::optional<std::string> text = lumvane::base::read_whole_file(settings_file);
    if (!text) return std::nullopt;
    // The false argument turns exceptions off: malformed text becomes a discarded value that is
    // not an object.
    json settings = json::parse(*text, nullptr, false);
    if (!settings.is_object()) return std::nullopt;
    auto permissions = settings.find("permissions");
    if (permissions == settings.end() || !permissions->is_object()) return std::nullopt;
    auto mode = permissions->find("defaultMode");
    if (mode == permissions->end() || !mode->is_string()) return std::nullopt;
    return mode->get<std::string>();
}

std::optional<std::string> user_default_mode(const fs::path& user_claude_dir) {
    return mode_in(user_claude_dir / "settings.json");
}

std::optional<ReadMode> default_mode(const fs::path& project, const fs::path& user_claude_dir) {
    const std::pair<fs::path, Origin> files[] = {
        {project / ".claude" / "settings.local.json", Origin::ProjectLocal},
        {project / ".claude" / "settings.json", Origin::Project},
        {user_claude_dir / "settings.json", Origin::User},
    };
    // The array order is the precedence, and later files are not read once one has a mode.
    for (const auto& [file, origin] : files)
        if (std::optional<std::string> mode = mode_in(file)) return ReadMode{*mode, origin};
    return std::nullopt;
}

}  // namespace lumvane::assistant::account::settings::claude_settings
