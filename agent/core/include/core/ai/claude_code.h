#pragma once
// The provider that runs the assistant's command-line program once, in print
// mode with JSON output, inside a private run folder that is removed after.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/provider.h"
#include "core/cancel.h"

namespace lumvane::core::ai {

class ClaudeCode : public Provider {
  public:
    std::filesystem::path program;
    std::vector<std::string> extra_args;
    std::string model;
    // The child's whole environment, as the assistant's detection builds it for every run of
    // the program.
    std::map<std::string, std::string> env;

    // Injectable for tests; the defaults are the engine's.
    std::chrono::milliseconds time_limit{90000};
    std::chrono::milliseconds poll_interval{50};
    // Ends the run early (the engine's shut-down); absent: only the time limit.
    std::optional<CancelToken> cancel;
    // Where run folders are made; empty means the system's temporary folder.
    std::filesystem::path run_root;

    Result<std::string> complete(const std::string& system, const std::string& user) override;
};

}  // namespace lumvane::core::ai
