#pragma once
// How much context a session used last, read from the end of its transcript.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace cc_store::context_usage {

struct Uso {
    int64_t tokens = 0;  // input + cache creation + cache read + output
    std::optional<std::string> model;
    bool operator==(const Uso&) const = default;
};

// The usage of the last assistant message that is neither a subagent's nor
// one the program made up itself, reading the transcript backwards; nothing
// when there is none or the file cannot be read.
std::optional<Uso> latest(const std::filesystem::path& transcript);

}  // namespace cc_store::context_usage
