/*
 * Puts the given folders, in their order, before the PATH of an environment, so their programs are
 * found first; a missing or empty PATH counts as /usr/bin:/bin.
 */
#include "assistant/cli/runner.h"

namespace cc_cli::runner {

void anteponer_rutas(Entorno& entorno, const std::vector<std::string>& carpetas) {
    std::string actual;
    if (auto it = entorno.find("PATH"); it != entorno.end()) {
        actual = std::move(it->second);
        entorno.erase(it);
    }
    if (actual.empty()) actual = "/usr/bin:/bin";
    std::string path;
    for (const auto& carpeta : carpetas) {
        path += carpeta;
        path += ':';
    }
    path += actual;
    entorno["PATH"] = std::move(path);
}

}  // namespace cc_cli::runner
