#pragma once
// A running estimate of the tokens the assistant produced in the current turn,
// shown while the reply streams.

#include <cstdint>

#include "assistant/cli/event.h"

namespace lumvane::assistant::chat::activity::counter {

struct TokenMeter {
    // Output tokens the program reported exactly.
    int64_t total = 0;
    // Tokens estimated since the last exact report.
    double estimate = 0.0;

    void apply(const lumvane::assistant::cli::event::StreamEvent& event);
    // `total` plus the estimate truncated toward zero; saturates, and an
    // estimate that is not a number counts as 0.
    int64_t reading() const;
};

}  // namespace lumvane::assistant::chat::activity::counter
