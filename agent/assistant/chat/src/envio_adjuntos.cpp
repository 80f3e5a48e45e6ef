/*
 * Brings a message's attachments into the chat's own "adjuntos" folder when the project is a chat
 * workspace, and returns the paths to use from then on. Attachments already below the project keep
 * their path; the others are copied under a name not yet taken. The result keeps the length and
 * order of the input, because an attachment that can't be copied is returned with its original
 * path.
 */
#include <system_error>

#include "base/text.h"
#include "assistant/transcripts/rutas.h"
#include "assistant/chat/envio.h"
#include "assistant/chat/trabajo/adjuntos.h"

namespace engine::chat::envio {

namespace fs = std::filesystem;

namespace {

// Strictly below `folder`, component by component.
bool dentro_de(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

// Looks at the link itself, so a dangling symlink also counts as a taken name.
bool existe_sin_seguir(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// With "nota.txt" and "nota 2.txt" present in the folder, the loop stops at "nota 3.txt".
fs::path nombre_libre(const fs::path& destino, const fs::path& adjunto) {
    fs::path nombre = adjunto.filename();
    fs::path objetivo = destino / nombre;
    const std::string stem = lumvane::base::lossy_utf8_path(nombre.stem());
    const std::string ext = lumvane::base::lossy_utf8_path(nombre.extension());
    for (uint64_t n = 2; existe_sin_seguir(objetivo); ++n)
        objetivo = destino / (stem + " " + std::to_string(n) + ext);
    return objetivo;
}

}  // namespace

std::vector<fs::path> importar_si_chat(const fs::path& project,
                                       const std::vector<fs::path>& attachments,
                                       const fs::path& chats_root) {
    if (attachments.empty()) return attachments;
    if (!cc_store::rutas::chat_workspace::chat_folder(
            fs::path(lumvane::base::lossy_utf8_path(project)), chats_root))
        return attachments;
    const fs::path destino = project / "adjuntos";
    const fs::path carpeta = cc_store::rutas::normalizar(project);

    std::vector<fs::path> resultado;
    resultado.reserve(attachments.size());
    for (const fs::path& adjunto : attachments) {
        // Both sides are normalised first, since dentro_de compares plain components and would be
        // misled by "..".
        if (dentro_de(cc_store::rutas::normalizar(adjunto), carpeta)) {
            resultado.push_back(adjunto);
            continue;
        }
        std::error_code ec;
        fs::create_directories(destino, ec);
        if (ec || !fs::is_directory(destino, ec)) {
            resultado.push_back(adjunto);
            continue;
        }
        fs::path objetivo = nombre_libre(destino, adjunto);
        trabajo::adjuntos::Cuenta cuenta;
        if (trabajo::adjuntos::copiar_elemento(adjunto, objetivo, cuenta)) {
            resultado.push_back(objetivo);
        } else {
            // A failed copy may have left part of a folder behind, so the target is cleared before
            // falling back to the original.
            fs::remove_all(objetivo, ec);
            resultado.push_back(adjunto);
        }
    }
    return resultado;
}

}  // namespace engine::chat::envio
