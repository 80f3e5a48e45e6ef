#pragma once
// Which of the lines git prints on standard error are its progress, and what
// they tell: the runner holds back only these, and the engine's progress
// notes are made of them.

#include <optional>
#include <string_view>

namespace lumvane::core {

struct ProgressState {
    std::string_view stage;  // within the line read
    // 0 to 255, when the line gives one ("45%").
    std::optional<unsigned> percent;
};

// A line as it is shown, read as git's progress: any "remote: " prefixes,
// then a stage of 1 to 40 bytes, a colon and a count ("Receiving objects:
// 45% (450/1000)", "remote: Enumerating objects: 3, done."). Any other line
// ("To …", "remote: Total 3 (delta 0), …", a hook's words) is none.
std::optional<ProgressState> read_progress(std::string_view line);

}  // namespace lumvane::core
