#pragma once
// Sending a message into a chat: the request, how the send starts, and the
// outcome of the normal route's decision.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/cli/runner/claude_runner.h"

namespace lumvane::assistant::chat::send_request {

// One request to send.
struct SendRequest {
    // A command sent as the turn's text: no user item, no attachment, the
    // composer left alone.
    std::optional<std::string> command;
    // The caller's decision for a session another process may be using:
    // present means the send does not check.
    std::optional<bool> elsewhere;
};

// The composer's message, moved into the send so that two sends never
// overwrite each other's text.
struct Message {
    std::string text;
    std::vector<std::filesystem::path> attachments;
};

// How a send starts.
struct Done {};
struct Clear {
    std::optional<std::string> session_id;
};
struct ThroughLiveProcess {
    lumvane::assistant::cli::runner::ClaudeRunner runner;
};
struct Normal {};
using Start = std::variant<Done, Clear, ThroughLiveProcess, Normal>;

// The outcome of the normal route's decision.
struct Nothing {};
struct Turn {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> attachments;
    std::optional<std::string> mode;
    lumvane::assistant::cli::runner::ClaudeRunner runner;
};
using Step = std::variant<Nothing, Turn>;

// When the project folder is a chat workspace under `chats_root`, copies each
// attachment from outside it into its "adjuntos" folder (a free name: "a
// 2.txt", "a 3.txt", …) and gives the copy's path; otherwise, or when a copy
// fails, the given path. Same length and order as `attachments`.
std::vector<std::filesystem::path> import_if_chat(
    const std::filesystem::path& project, const std::vector<std::filesystem::path>& attachments,
    const std::filesystem::path& chats_root);

}  // namespace lumvane::assistant::chat::send_request
