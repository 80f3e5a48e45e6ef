/*
 * Prepares the environment of a child program: folders go in front of PATH, and git settings are
 * passed in numbered variables. add_program_guards uses add_git_config for its two git settings
 * and adds one variable of its own.
 */
#include "assistant/cli/runner.h"

#include <charconv>

namespace lumvane::assistant::cli::runner {

void prepend_paths(Environment& environment, const std::vector<std::string>& folders) {
    std::string current_path;
    if (auto it = environment.find("PATH"); it != environment.end()) {
        current_path = std::move(it->second);
        environment.erase(it);
    }
    if (current_path.empty()) current_path = "/usr/bin:/bin";
    std::string path;
    for (const auto& folder : folders) {
        path += folder;
        path += ':';
    }
    path += current_path;
    environment["PATH"] = std::move(path);
}

// New entries go after those already counted: with GIT_CONFIG_COUNT at 2, two entries take numbers
// 2 and 3 and the count becomes 4.
void add_git_config(Environment& environment,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t count = 0;
    if (auto it = environment.find("GIT_CONFIG_COUNT"); it != environment.end()) {
        const std::string& text = it->second;
        size_t read = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
        // The whole text must be a number in range. Otherwise, as with "3x", numbering starts at
        // 0.
        if (error == std::errc() && end == text.data() + text.size()) count = read;
    }
    for (const auto& [key, value] : entries) {
        environment["GIT_CONFIG_KEY_" + std::to_string(count)] = key;
        environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = value;
        ++count;
    }
    environment["GIT_CONFIG_COUNT"] = std::to_string(count);
}

// The first setting makes git refuse bare repositories that are not named explicitly, and the
// second keeps it from running a file monitor set in a repository's own configuration.
void add_program_guards(Environment& environment) {
    add_git_config(environment, {{"safe.bareRepository", "explicit"}, {"core.fsmonitor", "false"}});
    environment["CLAUDE_BASH_MAINTAIN_PROJECT_WORKING_DIR"] = "1";
}

}  // namespace lumvane::assistant::cli::runner
