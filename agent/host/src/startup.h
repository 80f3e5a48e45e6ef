#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/git/git.h"

namespace lumvane::host {

inline constexpr const char* kVersionLine = "lumvane-agent 0.1.0 (api 3)";

struct CommandLine {
    bool version = false;
    std::optional<std::string> data_dir;
};
CommandLine parse_command_line(const std::vector<std::string>& args);

// $XDG_DATA_HOME/Lumvane, else $HOME/.local/share/Lumvane, else the same under
// the temporary folder when HOME is unset.
std::filesystem::path default_data_dir();

// LUMVANE_GIT, the fixed folders, then PATH; each probed with "--version".
lumvane::core::Result<lumvane::core::Git> find_git();

// The whole engine: start-up, the read loop, shut-down. Returns the exit status.
// `stop_fd`: readable once the engine is asked to end (SIGTERM, SIGINT,
// SIGHUP, SIGQUIT), which then shuts down as at "agent.shutdown"; -1: none.
int run_engine(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
               int stop_fd = -1);

}  // namespace lumvane::host
