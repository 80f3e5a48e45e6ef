#pragma once
// The subagents of a session, read from the description files and transcripts
// the assistant program writes beside the session's transcript.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace lumvane::assistant::transcripts::subagents {

using lumvane::base::json;

// One tool call of a subagent.
struct Step {
    std::string id;
    std::string name;
    std::string summary;
    bool is_error = false;
    bool operator==(const Step&) const = default;
};

struct SubagentRun {
    std::string tool_use_id;  // the parent's tool call that started it
    std::string id;
    std::string agent_type;
    std::string description;
    std::filesystem::path path;  // its transcript
    std::string prompt;
    std::vector<Step> steps;  // oldest first, the last 60 at most
    std::optional<std::string> last_text;
    std::optional<std::chrono::system_clock::time_point> modified;
    uint64_t tool_count = 0;  // every tool call, not capped
    int64_t tokens = 0;
    int64_t duration_ms = 0;
    bool finished = false;
};

inline constexpr size_t kMaxSteps = 60;

// "<transcript without extension>/subagents".
std::filesystem::path folder_of(const std::filesystem::path& transcript);

// The entries of the folder whose name ends with ".meta.json", in directory
// order; nothing when the folder cannot be listed.
std::vector<std::filesystem::path> meta_files_in(const std::filesystem::path& folder);

// The run a description file and its transcript describe; nothing without a
// readable description holding a text "toolUseId".
std::optional<SubagentRun> parse(const std::filesystem::path& meta);

// The JSON objects of a transcript's lines, each without "isSidechain".
std::vector<json> objects(std::string_view bytes);

// Member `key` as an owned text when it is a text.
std::optional<std::string> text(const json& value, std::string_view key);

}  // namespace lumvane::assistant::transcripts::subagents
