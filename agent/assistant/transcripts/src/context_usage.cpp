#include "assistant/transcripts/context_usage.h"

#include "archivo.h"
#include "assistant/cli/ayudas.h"
#include "assistant/cli/json.h"

namespace cc_store::context_usage {

namespace cj = cc_cli::json;

std::optional<Uso> latest(const std::filesystem::path& transcript) {
    auto file = archivo::abrir(transcript);
    if (!file) return std::nullopt;
    archivo::HaciaAtras reader(file->fd.get(), file->size);
    std::vector<std::string_view> lines;
    while (!reader.al_principio()) {
        if (reader.leer(lines)) return std::nullopt;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (auto type = archivo::tipo_inicial(*it); type && *type != "assistant") continue;
            auto record = archivo::objeto(*it);
            if (!record || cj::texto(*record, "type") != "assistant" ||
                cj::es_verdadero(*record, "isSidechain"))
                continue;
            const cc_cli::Json* message = cj::objeto(*record, "message");
            if (!message || cc_cli::ayudas::context_usage::is_synthetic(*message)) continue;
            auto tokens = cc_cli::ayudas::context_usage::tokens(cj::objeto(*message, "usage"));
            if (!tokens) continue;
            std::optional<std::string> model;
            if (auto m = cj::texto(*message, "model")) model = std::string(*m);
            return Uso{*tokens, std::move(model)};
        }
    }
    return std::nullopt;
}

}  // namespace cc_store::context_usage
