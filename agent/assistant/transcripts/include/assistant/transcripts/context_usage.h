#pragma once
// How much context a session used last, read from the end of its transcript.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumvane::assistant::transcripts::context_usage {

struct Usage {
    int64_t tokens = 0;  // input + cache creation + cache read + output
    std::optional<std::string> model;
    bool operator==(const Usage&) const = default;
};

// The usage of the last assistant message that is neither a subagent's nor
// one the program made up itself, reading the transcript backwards; nothing
// when there is none or the file cannot be read.
std::optional<Usage> latest(const std::filesystem::path& transcript);

}  // namespace lumvane::assistant::transcripts::context_usage
