#pragma once
// The default permission mode of the assistant's settings files, read for a
// send or a turn on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/chat/model.h"

namespace lumvane::assistant::chat::model {

// With a folder, the first mode of the project's files then the user's; a
// project's own files never raise a turn to bypassPermissions, since whoever
// wrote the repository chose them, not the user. Without a folder, the
// user's own mode.
std::optional<std::string> settings_mode(const std::optional<std::filesystem::path>& folder,
                                         const std::filesystem::path& claude_dir);

// `settings_mode` as blocking work of the chat's runtime; nothing when that
// work failed.
rt::Async<std::optional<std::string>> read_mode(ChatModel model,
                                                std::optional<std::filesystem::path> folder);

}  // namespace lumvane::assistant::chat::model
