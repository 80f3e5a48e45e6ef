/*
 * Builds the list of slash commands and filters it by what the user has typed. The folder readers
 * turn skills and Markdown files into commands, and the full list merges them in maps keyed by
 * name, where a later insertion replaces an earlier one. Reported names are added last and only
 * fill gaps. The filter expects a list that is already sorted, since it keeps the order it
 * receives.
 */
#include "assistant/catalog/commands.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "assistant/catalog/agents.h"
#include "assistant/catalog/common.h"
#include "assistant/transcripts/paths.h"
#include "base/file.h"
#include "base/text.h"

namespace lumvane::assistant::catalog::commands {

namespace fs = std::filesystem;
using lumvane::base::json;

namespace {

// A file that can't be read or is not valid UTF-8 gives an empty text, so its command is still
// listed, just without a description.
std::string read_text(const fs::path& path) {
    std::optional<std::string> text = lumvane::base::read_whole_file(path);
    if (!text || !lumvane::base::is_valid_utf8(*text)) return {};
    return std::move(*text);
}

std::optional<std::string> field(const agents::FrontMatter& fm, const char* key) {
    auto it = fm.fields.find(key);
    if (it == fm.fields.end()) return std::nullopt;
    return it->second;
}

// U8_NEXT advances past an invalid sequence and sets a negative character, which is skipped here
// and never counts as white space.
bool has_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0, len = static_cast<int32_t>(s.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c >= 0 && u_isUWhiteSpace(c)) return true;
    }
    return false;
}

// A command already in the map under the same name is replaced, so the order of the calls decides
// who wins.
void add_all(std::map<std::string, SlashCommand>& by_name, std::vector<SlashCommand> list) {
    for (auto& command : list) {
        std::string key = command.name;
        by_name.insert_or_assign(std::move(key), std::move(command));
    }
}

}  // namespace

json to_json(const SlashCommand& command) {
    auto text_or_null = [](const std::optional<std::string>& v) { return v ? json(*v) : json(); };
    return {{"name", command.name},
            {"description", text_or_null(command.description)},
            {"argumentHint", text_or_null(command.argumentHint)}};
}

std::vector<SlashCommand> commands(const fs::path& folder) {
    std::vector<SlashCommand> out;
    for (const fs::path& entry : common::entries(folder)) {
        if (common::extension(entry) != "md") continue;
        agents::FrontMatter fm = agents::frontmatter(read_text(entry));
        out.push_back({common::without_extension(entry), field(fm, "description"), std::nullopt});
    }
    return out;
}

// Unlike a command file, a skill whose text is unreadable or invalid is left out. Its name comes
// from the front matter, or from the folder when that gives none.
std::vector<SlashCommand> skills(const fs::path& folder) {
    std::vector<SlashCommand> out;
    for (const fs::path& entry : common::entries(folder)) {
        std::optional<std::string> text = lumvane::base::read_whole_file(entry / "SKILL.md");
        if (!text || !lumvane::base::is_valid_utf8(*text)) continue;
        agents::FrontMatter fm = agents::frontmatter(*text);
        std::optional<std::string> name = field(fm, "name");
        out.push_back(
            {name ? std::move(*name) : lumvane::assistant::transcripts::paths::name(entry),
             field(fm, "description"), std::nullopt});
    }
    return out;
}

std::vector<SlashCommand> sorted(const std::map<std::string, SlashCommand>& by_name) {
    // The map's keys are the names, so its order is already the byte order.
    std::vector<SlashCommand> out;
    out.reserve(by_name.size());
    for (const auto& [name, command] : by_name) out.push_back(command);
    return out;
}

std::vector<SlashCommand> suggestions(const std::vector<SlashCommand>& sorted,
                                      const std::optional<std::string_view>& draft) {
    if (!draft || draft->empty()) return sorted;
    // White space means the draft has gone past the command name, so nothing is offered any more.
    if (draft->front() != '/' || has_white_space(*draft)) return {};
    // A lone "/" leaves an empty query, which every name starts with, so the whole list comes
    // back.
    std::string query = lumvane::base::to_lower(draft->substr(1));
    std::vector<SlashCommand> starting, containing;
    for (const SlashCommand& command : sorted) {
        std::string name = lumvane::base::to_lower(command.name);
        // With "/re", "review" goes to the first group and "pre-check" to the second; each group
        // keeps the order of the input.
        if (name.starts_with(query))
            starting.push_back(command);
        else if (name.find(query) != std::string::npos)
            containing.push_back(command);
    }
    starting.insert(starting.end(), containing.begin(), containing.end());
    return starting;
}

std::vector<SlashCommand> command_list(const fs::path& home, const std::optional<fs::path>& repo,
                                       const std::vector<std::string>& reported) {
    std::map<std::string, SlashCommand> files;
    auto add_folder = [&files](const fs::path& root) {
        // Skills go in before command files, so a command file replaces a skill of the same name
        // in the same root.
        add_all(files, skills(root / ".claude" / "skills"));
        add_all(files, commands(root / ".claude" / "commands"));
    };
    add_folder(home);
    if (repo) add_folder(*repo);

    std::map<std::string, SlashCommand> all;
    add_all(all, sorted(files));
    // A name that a file defines keeps its description, and a name reported twice is added once.
    for (const std::string& name : reported)
        if (!all.contains(name)) all.emplace(name, SlashCommand{name, std::nullopt, std::nullopt});
    return sorted(all);
}

}  // namespace lumvane::assistant::catalog::commands
