#pragma once
// Where and how to run the assistant's program: found anew on every call,
// with the complete environment its children get.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumvane::assistant::service {

using Environment = std::map<std::string, std::string>;

// The usual install places, tried in order when no path is configured; "~"
// stands for the home folder.
inline const std::vector<std::string> kInstallPlaces = {
    "/opt/homebrew/bin/claude", "/usr/local/bin/claude", "~/.local/bin/claude"};

struct Config {
    std::filesystem::path cli;
    // Put before every run's own arguments; detection leaves it empty.
    std::vector<std::string> args;
    std::filesystem::path home;
    std::filesystem::path data_dir;
    Environment env;

    // A configured path counts only when it names a regular file (links
    // followed), with no search elsewhere; otherwise the first install place
    // that is an executable regular file.
    static std::optional<Config> detect(const std::optional<std::filesystem::path>& configured,
                                        const std::filesystem::path& data_dir);
    // The same, from a given engine environment and install places.
    static std::optional<Config> detect_in(const std::optional<std::filesystem::path>& configured,
                                           const std::filesystem::path& data_dir,
                                           const Environment& engine_env,
                                           const std::vector<std::string>& places);
};

// The home folder of an environment: HOME, else USERPROFILE, else empty.
std::string home_text(const Environment& env);

// CLAUDE_NOT_FOUND with the install instructions.
lumvane::core::Error claude_not_found();

}  // namespace lumvane::assistant::service
