#pragma once
// The pieces of an assistant turn that tests reach on their own.

#include <cstdint>
#include <optional>
#include <string_view>

#include "assistant/cli/runner/claude_runner.h"
#include "assistant/account/cli_version.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo::turno {

// "autocompactSetting" as a context cap: a signed decimal integer clamped to
// 100000…1000000; nothing for any other text.
std::optional<int64_t> tope_de_contexto(std::string_view texto);

// Whether `version` is older than `referencia`, compared over at least three
// numbers (missing ones count as 0).
bool anterior_a(const cuenta::cli::Version& version, const cuenta::cli::Version& referencia);

// Reads the run's events into the chat until the stream ends, then ends the
// turn.
rt::Async<void> leer_eventos(ChatModel modelo, cc_cli::runner::RunStream stream,
                             ClaudeRunner runner, Ganchos hooks);

}  // namespace engine::chat::modelo::turno
