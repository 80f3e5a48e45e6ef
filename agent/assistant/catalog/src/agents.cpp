/*
 * Turns Markdown definition files into agent records and merges those of two folders. The path
 * runs from load through read, which takes each usable file, splits it with the front matter
 * parser and moves the known fields into a record. The home folder is added before the repository,
 * and that order alone makes a project agent replace a user agent of the same name.
 */
#include "assistant/catalog/agents.h"

#include "assistant/catalog/common.h"
#include "base/file.h"
#include "base/text.h"

namespace lumvane::assistant::catalog::agents {

namespace fs = std::filesystem;
using common::trim_spaces;

std::string_view source_name(AgentSource source) {
    return source == AgentSource::Project ? "project" : "user";
}

namespace {

// A "\r" is not blank to the trimming helper, so "---\r" is no marker and a file with such line
// ends is taken as body only.
bool is_marker(std::string_view line) {
    return trim_spaces(line) == "---";
}

// Removes every quote of either kind from both ends, matched or not, so a value made only of
// quotes becomes empty.
std::string_view strip_quotes(std::string_view v) {
    auto quote = [](char c) { return c == '"' || c == '\''; };
    while (!v.empty() && quote(v.front())) v.remove_prefix(1);
    while (!v.empty() && quote(v.back())) v.remove_suffix(1);
    return v;
}

struct Block {
    std::string key;
    bool folded = false;
    std::vector<std::string_view> lines;
};

// Stores the open block, if there is one, and closes it, so a second call does nothing. A block
// without lines is stored as an empty text, whereas an empty plain value is not stored at all.
void flush(std::optional<Block>& block, std::map<std::string, std::string>& fields) {
    if (!block) return;
    std::string value;
    for (size_t i = 0; i < block->lines.size(); ++i) {
        if (i > 0) value += block->folded ? ' ' : '\n';
        value += block->lines[i];
    }
    fields[block->key] = std::move(value);
    block.reset();
}

// Moves the text out but leaves the key in the map, so a key should be taken only once.
std::optional<std::string> take(std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return std::move(it->second);
}

}  // namespace

FrontMatter frontmatter(std::string_view text) {
    std::vector<std::string_view> lines = lumvane::base::split_at_newlines(text);
    size_t close = 0;
    if (lines.size() > 1 && is_marker(lines[0])) {
        for (size_t i = 1; i < lines.size() && close == 0; ++i)
            if (is_marker(lines[i])) close = i;
    }
    if (close == 0) return {{}, std::string(text)};

    FrontMatter out;
    std::optional<Block> block;
    for (size_t i = 1; i < close; ++i) {
        std::string_view line = lines[i];
        // Indented lines feed the open block; with none open they are dropped, which is how list
        // items under "tools:" vanish.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (block) block->lines.push_back(trim_spaces(line));
            continue;
        }
        // A line that is not indented ends the block, even an empty one.
        flush(block, out.fields);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key(trim_spaces(line.substr(0, colon)));
        std::string_view rest = trim_spaces(line.substr(colon + 1));
        if (rest == ">" || rest == "|" || rest == ">-" || rest == "|-") {
            block = Block{key, rest[0] == '>', {}};
            continue;
        }
        std::string_view value = strip_quotes(rest);
        // An empty value leaves the key absent, so a file with name: '' is named after its file.
        if (!value.empty()) out.fields[key] = std::string(value);
    }
    flush(block, out.fields);

    for (size_t i = close + 1; i < lines.size(); ++i) {
        if (i > close + 1) out.body += '\n';
        out.body += lines[i];
    }
    return out;
}

std::vector<AgentDefinition> read(const fs::path& folder, AgentSource source) {
    std::vector<AgentDefinition> out;
    for (const fs::path& entry : common::entries(folder)) {
        if (common::extension(entry) != "md") continue;
        std::optional<std::string> text = lumvane::base::read_whole_file(entry);
        if (!text || !lumvane::base::is_valid_utf8(*text)) continue;
        FrontMatter fm = frontmatter(*text);
        AgentDefinition def;
        std::optional<std::string> name = take(fm.fields, "name");
        def.name = name ? std::move(*name) : common::without_extension(entry);
        def.description = take(fm.fields, "description").value_or("");
        def.prompt = std::string(lumvane::base::trim(fm.body));
        def.path = entry;
        def.model = take(fm.fields, "model");
        def.tools = take(fm.fields, "tools");
        def.source = source;
        out.push_back(std::move(def));
    }
    return out;
}

std::vector<AgentDefinition> load(const fs::path& home, const fs::path& repo) {
    std::map<std::string, AgentDefinition> by_name;
    auto add = [&by_name](std::vector<AgentDefinition> defs) {
        for (auto& def : defs) {
            // The key is copied first because the record itself is moved into the map by the same
            // call.
            std::string key = def.name;
            by_name.insert_or_assign(std::move(key), std::move(def));
        }
    };
    add(read(home / ".claude" / "agents", AgentSource::User));
    add(read(repo / ".claude" / "agents", AgentSource::Project));
    std::vector<AgentDefinition> out;
    for (auto& [name, def] : by_name) out.push_back(std::move(def));
    return out;
}

}  // namespace lumvane::assistant::catalog::agents
