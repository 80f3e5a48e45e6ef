/*
 * Turns one line of git's progress output into a stage name and, where given, a percentage. A line
 * without a colon, a short stage and a number after it is rejected, which keeps ordinary messages
 * out.
 */
#include "core/git/progress_line.h"

#include <charconv>

#include "base/text.h"

namespace lumvane::core {

namespace {

constexpr size_t kLongestStage = 40;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, leading zeros too, up to 255.
std::optional<unsigned> read_percent(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || !is_digit(text.front()) || ec != std::errc() ||
        end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ProgressState> read_progress(std::string_view line) {
    using lumvane::base::trim;
    std::string_view t = line;
    while (t.starts_with("remote: ")) t.remove_prefix(8);
    t = trim(t);
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view stage = trim(t.substr(0, colon));
    // The colon's offset stands in for the stage's length, so spaces before the colon count too.
    if (stage.empty() || colon > kLongestStage) return std::nullopt;
    const std::string_view count = trim(t.substr(colon + 1));
    // git's counters start with a number, whatever follows it.
    if (count.empty() || !is_digit(count.front())) return std::nullopt;
    ProgressState state{stage, std::nullopt};
    // "Receiving objects:  45% (9/20)" gives 45. "Enumerating objects: 12, done." has no percent
    // sign and still counts as progress, with percent unset.
    if (const size_t pct = count.find('%'); pct != std::string_view::npos) {
        state.percent = read_percent(trim(count.substr(0, pct)));
    }
    return state;
}

}  // namespace lumvane::core
