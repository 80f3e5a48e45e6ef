#pragma once
// Slash commands offered while the user types "/": command files and skills of
// the ".claude" folders, and the names the assistant program reported.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace lumvane::assistant::catalog::commands {

struct SlashCommand {
    std::string name;  // without the leading "/"
    std::optional<std::string> description;
    std::optional<std::string> argumentHint;  // no reader fills it
};

// {"name", "description", "argumentHint"}, absent values as null.
lumvane::base::json to_json(const SlashCommand& command);

// One command per Markdown file, named after the file.
std::vector<SlashCommand> commands(const std::filesystem::path& folder);
// One command per subfolder holding a readable "SKILL.md".
std::vector<SlashCommand> skills(const std::filesystem::path& folder);
std::vector<SlashCommand> sorted(const std::map<std::string, SlashCommand>& by_name);

// The commands to offer for what the user is typing: names starting with the
// query first, then names containing it, case-insensitively.
std::vector<SlashCommand> suggestions(const std::vector<SlashCommand>& sorted,
                                      const std::optional<std::string_view>& draft);

// Every command of the home folder and the repository (skills then command
// files, the repository winning on equal names), completed with the reported
// names that no file defines; sorted by name.
std::vector<SlashCommand> command_list(const std::filesystem::path& home,
                                       const std::optional<std::filesystem::path>& repo,
                                       const std::vector<std::string>& reported);

}  // namespace lumvane::assistant::catalog::commands
