/*
 * Turns messages and control records into the lines written to the program's input, each one a
 * compact JSON object ended by a line feed. interrupt, set_model and set_permission_mode give only
 * a request's body, which peticion wraps with an id; the other public functions return a finished
 * line.
 */
#include "assistant/cli/runner/lineas.h"

#include "base/uuid.h"

namespace cc_cli::runner::lineas {

namespace {
// JSON escapes line feeds inside strings, so a text of several lines still makes one record.
std::string linea(const Json& valor) {
    return lumvane::base::dump_compact(valor) + "\n";
}
}  // namespace

std::string mensaje_usuario(std::string_view texto) {
    return linea(
        {{"message", {{"content", std::string(texto)}, {"role", "user"}}}, {"type", "user"}});
}

// A fresh UUID keeps ids apart: type "interrupt" gives "lumvane-interrupt-" and the UUID.
std::string peticion(std::string_view tipo, Json peticion) {
    std::string id = "lumvane-" + std::string(tipo) + "-" + lumvane::base::new_uuid_v4();
    return linea({{"request", std::move(peticion)},
                  {"request_id", std::move(id)},
                  {"type", "control_request"}});
}

Json interrupt() {
    return {{"subtype", "interrupt"}};
}

// Without a model the key is left out, not sent as null.
Json set_model(const std::optional<std::string>& modelo) {
    Json p = {{"subtype", "set_model"}};
    if (modelo) p["model"] = *modelo;
    return p;
}

Json set_permission_mode(std::string_view modo) {
    return {{"mode", std::string(modo)}, {"subtype", "set_permission_mode"}};
}

// The id is fixed, unlike those of peticion. An empty name counts as none.
std::string control_remoto(bool activo, const std::optional<std::string>& nombre) {
    Json p = {{"enabled", activo}, {"subtype", "remote_control"}};
    if (nombre && !nombre->empty()) p["name"] = *nombre;
    return linea({{"request", std::move(p)},
                  {"request_id", std::string(kIdControlRemoto)},
                  {"type", "control_request"}});
}

std::string respuesta(std::string_view request_id, bool permitir, std::string_view entrada_json,
                      const std::optional<std::string>& mensaje) {
    Json decision;
    if (permitir) {
        Json entrada = Json::parse(entrada_json, nullptr, false);
        // Input that does not parse, an empty text included, becomes {}.
        if (entrada.is_discarded()) entrada = Json::object();
        decision = {{"behavior", "allow"}, {"updatedInput", std::move(entrada)}};
    } else {
        decision = {{"behavior", "deny"},
                    {"message", mensaje ? *mensaje : std::string(kRechazoPorDefecto)}};
    }
    // A denial is a "success" too: the decision is inside.
    return linea({{"response",
                   {{"request_id", std::string(request_id)},
                    {"response", std::move(decision)},
                    {"subtype", "success"}}},
                  {"type", "control_response"}});
}

}  // namespace cc_cli::runner::lineas
