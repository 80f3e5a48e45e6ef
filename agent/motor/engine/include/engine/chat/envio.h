#pragma once
// Sending a message into a chat.

#include <filesystem>
#include <vector>

namespace engine::chat::envio {

// When the project folder is a chat workspace under `chats_root`, copies each
// attachment from outside it into its "adjuntos" folder (a free name: "a
// 2.txt", "a 3.txt", …) and gives the copy's path; otherwise, or when a copy
// fails, the given path. Same length and order as `attachments`.
std::vector<std::filesystem::path> importar_si_chat(
    const std::filesystem::path& project, const std::vector<std::filesystem::path>& attachments,
    const std::filesystem::path& chats_root);

}  // namespace engine::chat::envio
