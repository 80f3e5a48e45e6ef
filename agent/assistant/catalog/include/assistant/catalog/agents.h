#pragma once
// The user's and the repository's subagent definitions: Markdown files with a
// short front matter of "key: value" lines between two "---" lines.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::catalog::agents {

enum class AgentSource { User, Project };

struct AgentDefinition {
    std::string name;
    std::string description;
    std::string prompt;
    std::filesystem::path path;
    std::optional<std::string> model;
    std::optional<std::string> tools;
    AgentSource source = AgentSource::User;
};

// "user" or "project", as the app receives it.
std::string_view source_name(AgentSource source);

struct FrontMatter {
    std::map<std::string, std::string> fields;
    std::string body;
};

// Only the small subset of YAML these files use: plain, quoted and block
// (">", "|") values. Anything else stays text or is ignored.
FrontMatter frontmatter(std::string_view text);

// The agents of one folder, in the folder's listing order.
std::vector<AgentDefinition> read(const std::filesystem::path& folder, AgentSource source);

// The home folder's and the repository's agents, a project agent hiding a
// user agent of the same name, sorted by name.
std::vector<AgentDefinition> load(const std::filesystem::path& home,
                                  const std::filesystem::path& repo);

}  // namespace lumvane::assistant::catalog::agents
