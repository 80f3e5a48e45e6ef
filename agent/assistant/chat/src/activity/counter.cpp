/*
 * Keeps a running count of output tokens: streamed deltas raise an estimate, and a usage report
 * adds its figure to the total and zeroes the estimate, so the same output is not counted twice.
 * The reading is the sum of both.
 */
#include "assistant/chat/activity/counter.h"

#include <cmath>
#include <limits>

namespace lumvane::assistant::chat::activity::counter {

namespace {

// Unicode scalar values of a UTF-8 text: every byte that does not continue a
// sequence starts one.
size_t characters(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void TokenMeter::apply(const lumvane::assistant::cli::event::StreamEvent& event) {
    namespace ev = lumvane::assistant::cli::event;
    if (const auto* t = std::get_if<ev::TextDelta>(&event)) {
        // Four characters count as one token, so 10 characters add 2.5; the fraction is kept until
        // reading() truncates it.
        estimate += static_cast<double>(characters(t->text)) * 0.25;
    } else if (const auto* d = std::get_if<ev::ToolInputDelta>(&event)) {
        estimate += static_cast<double>(d->chars) * 0.25;
    } else if (const auto* p = std::get_if<ev::ThinkingDelta>(&event)) {
        estimate += static_cast<double>(p->estimated_tokens);
    } else if (const auto* u = std::get_if<ev::MessageUsage>(&event)) {
        total += u->output_tokens;
        estimate = 0.0;
    }
}

int64_t TokenMeter::reading() const {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t part = 0;
    // Casting NaN or an out-of-range double to int64_t is undefined, so those cases go first;
    // 9.2e18 lies just below the type's maximum.
    if (std::isnan(estimate))
        part = 0;
    else if (estimate >= 9.2e18)
        part = kMax;
    else if (estimate <= -9.2e18)
        part = std::numeric_limits<int64_t>::min();
    else
        part = static_cast<int64_t>(std::trunc(estimate));
    if (part > 0 && total > kMax - part) return kMax;
    if (part < 0 && total < std::numeric_limits<int64_t>::min() - part)
        return std::numeric_limits<int64_t>::min();
    return total + part;
}

}  // namespace lumvane::assistant::chat::activity::counter
