/*
 * Picks the permission mode that the settings files give for a folder, or for the user alone, and
 * offers the same lookup as a coroutine that can be awaited.
 */
#include "modo_de_ajustes.h"

#include "assistant/account/ajustes.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

std::optional<std::string> modo_de_ajustes(const std::optional<fs::path>& carpeta,
                                           const fs::path& claude_dir) {
    namespace ajustes = cuenta::ajustes::claude_settings;
    if (!carpeta) return ajustes::user_default_mode(claude_dir);
    std::optional<ajustes::ModoLeido> leido = ajustes::default_mode(*carpeta, claude_dir);
    if (!leido) return std::nullopt;
    // The origin decides: "bypassPermissions" from the user's settings is returned as read, from
    // another origin it becomes "manual".
    if (leido->origen == ajustes::Origen::User) return leido->modo;
    return ChatModel::without_bypass(leido->modo);
}

rt::Async<std::optional<std::string>> leer_modo(ChatModel modelo, std::optional<fs::path> carpeta) {
    const fs::path claude_dir = modelo.dependencias().claude_dir;
    std::optional<rt::Handle> runtime = modelo.runtime() ? modelo.runtime() : rt::Handle::current();
    // Without a runtime the files are read here, on the calling thread.
    if (!runtime) co_return modo_de_ajustes(carpeta, claude_dir);
    std::optional<std::string> modo;
    try {
        auto lectura = runtime->spawn_blocking(
            [carpeta, claude_dir] { return modo_de_ajustes(carpeta, claude_dir); });
        modo = co_await std::move(lectura);
    } catch (...) {
        // A failed read counts as no mode, so the exception doesn't reach the awaiting caller.
        modo.reset();
    }
    co_return modo;
}

}  // namespace engine::chat::modelo
