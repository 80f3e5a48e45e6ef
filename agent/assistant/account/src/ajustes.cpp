/*
 * Looks up a default permission mode in JSON settings files. default_mode tries three files from
 * the most to the least specific and tags the hit with its origin, while user_default_mode reads
 * just the user's file. Both go through modo_en, which turns an unusable file into an empty
 * result, so the search simply moves on.
 */
#include "assistant/account/ajustes.h"

#include "base/file.h"
#include "base/json.h"

namespace cuenta::ajustes::claude_settings {

namespace fs = std::filesystem;
using lumvane::base::json;

std::optional<std::string> modo_en(const fs::path& settings_file) {
    std::optional<std::string> text = lumvane::base::read_whole_file(settings_file);
    if (!text) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which then fails the is_object
    // check.
    json settings = json::parse(*text, nullptr, false);
    if (!settings.is_object()) return std::nullopt;
    auto permissions = settings.find("permissions");
    if (permissions == settings.end() || !permissions->is_object()) return std::nullopt;
    auto mode = permissions->find("defaultMode");
    if (mode == permissions->end() || !mode->is_string()) return std::nullopt;
    return mode->get<std::string>();
}

std::optional<std::string> user_default_mode(const fs::path& user_claude_dir) {
    return modo_en(user_claude_dir / "settings.json");
}

std::optional<ModoLeido> default_mode(const fs::path& project, const fs::path& user_claude_dir) {
    const std::pair<fs::path, Origen> files[] = {
        {project / ".claude" / "settings.local.json", Origen::ProjectLocal},
        {project / ".claude" / "settings.json", Origen::Project},
        {user_claude_dir / "settings.json", Origen::User},
    };
    // An empty string still counts as a mode and ends the search.
    for (const auto& [file, origen] : files)
        if (std::optional<std::string> modo = modo_en(file)) return ModoLeido{*modo, origen};
    return std::nullopt;
}

}  // namespace cuenta::ajustes::claude_settings
