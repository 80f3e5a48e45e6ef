#pragma once
// The pieces of an assistant turn that tests reach on their own.

#include <cstdint>
#include <optional>
#include <string_view>

#include "assistant/account/cli_version.h"
#include "assistant/chat/model.h"
#include "assistant/cli/runner/claude_runner.h"

namespace lumvane::assistant::chat::model::turn {

// "autocompactSetting" as a context cap: a signed decimal integer clamped to
// 100000…1000000; nothing for any other text.
std::optional<int64_t> context_cap(std::string_view text);

// Whether `version` is older than `reference`, compared over at least three
// numbers (missing ones count as 0).
bool older_than(const lumvane::assistant::account::cli::Version& version,
                const lumvane::assistant::account::cli::Version& reference);

// Reads the run's events into the chat until the stream ends, then ends the
// turn.
rt::Async<void> read_events(ChatModel model, lumvane::assistant::cli::runner::RunStream stream,
                            ClaudeRunner runner, Hooks hooks);

}  // namespace lumvane::assistant::chat::model::turn
