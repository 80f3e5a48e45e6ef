#pragma once
// Path rules shared by the session list, the chat engine and the host: a
// lexical normalisation for comparing folders, folder names, the assistant's
// worktrees and the dated chat workspaces.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/expected.h"

namespace lumvane::assistant::transcripts::paths {

// Drops "." and empty components and resolves ".." against what came before
// it, never above the root nor before the start of a relative path. The file
// system is not consulted.
std::filesystem::path normalize(const std::filesystem::path& path);

// The last component, lossily decoded; "" when there is none.
std::string name(const std::filesystem::path& path);

// (repository root, worktree name) for a path inside ".../.claude/worktrees/<name>".
std::optional<std::pair<std::string, std::string>> worktree(const std::filesystem::path& path);

namespace chat_workspace {

// The workspace folder (a direct child of the chats root) holding `path`.
std::optional<std::filesystem::path> chat_folder(const std::filesystem::path& path,
                                                 const std::filesystem::path& chats_root);

// The folder name a first message gives: at most 6 words and 40 characters,
// without characters that file names cannot carry; "conversación" when nothing
// is left.
std::string folder_name(std::string_view message);

// Creates "<local date> <name>" under the chats root, or the first free
// "<local date> <name> N" from 2 upwards.
lumvane::base::Expected<std::filesystem::path, std::error_code> create(
    const std::filesystem::path& chats_root, std::string_view message,
    std::chrono::system_clock::time_point now);

}  // namespace chat_workspace

}  // namespace lumvane::assistant::transcripts::paths
