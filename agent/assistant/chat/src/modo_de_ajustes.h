#pragma once
// The default permission mode of the assistant's settings files, read for a
// send or a turn on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

// With a folder, the first mode of the project's files then the user's; a
// project's own files never raise a turn to bypassPermissions, since whoever
// wrote the repository chose them, not the user. Without a folder, the
// user's own mode.
std::optional<std::string> modo_de_ajustes(const std::optional<std::filesystem::path>& carpeta,
                                           const std::filesystem::path& claude_dir);

// `modo_de_ajustes` as blocking work of the chat's runtime; nothing when that
// work failed.
rt::Async<std::optional<std::string>> leer_modo(ChatModel modelo,
                                                std::optional<std::filesystem::path> carpeta);

}  // namespace engine::chat::modelo
