#pragma once
// Sending a message into a chat: the request, how the send starts, and the
// outcome of the normal route's decision.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/cli/runner/claude_runner.h"

namespace engine::chat::envio {

// One request to send.
struct Envio {
    // A command sent as the turn's text: no user item, no attachment, the
    // composer left alone.
    std::optional<std::string> comando;
    // The caller's decision for a session another process may be using:
    // present means the send does not check.
    std::optional<bool> otro_sitio;
};

// The composer's message, moved into the send so that two sends never
// overwrite each other's text.
struct Mensaje {
    std::string text;
    std::vector<std::filesystem::path> attachments;
};

// How a send starts.
struct Hecho {};
struct Clear {
    std::optional<std::string> session_id;
};
struct PorProcesoVivo {
    cc_cli::runner::ClaudeRunner runner;
};
struct Normal {};
using Inicio = std::variant<Hecho, Clear, PorProcesoVivo, Normal>;

// The outcome of the normal route's decision.
struct Nada {};
struct Turno {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> attachments;
    std::optional<std::string> mode;
    cc_cli::runner::ClaudeRunner runner;
};
using Paso = std::variant<Nada, Turno>;

// When the project folder is a chat workspace under `chats_root`, copies each
// attachment from outside it into its "adjuntos" folder (a free name: "a
// 2.txt", "a 3.txt", …) and gives the copy's path; otherwise, or when a copy
// fails, the given path. Same length and order as `attachments`.
std::vector<std::filesystem::path> importar_si_chat(
    const std::filesystem::path& project, const std::vector<std::filesystem::path>& attachments,
    const std::filesystem::path& chats_root);

}  // namespace engine::chat::envio
