#pragma once
// The stream-json lines written to the program: one compact JSON object
// (keys in ascending byte order) and a line feed each.

#include <optional>
#include <string>
#include <string_view>

#include "assistant/cli/json.h"

namespace cc_cli::runner::lineas {

// The fixed id of the remote-control request, so its answer is recognised.
inline constexpr std::string_view kIdControlRemoto = "lumvane-remote-control";

// {"message":{"content":texto,"role":"user"},"type":"user"}
std::string mensaje_usuario(std::string_view texto);

// A control request with the id "lumvane-<tipo>-<UPPER-CASE UUID>".
std::string peticion(std::string_view tipo, Json peticion);

// The request objects of the engine's control requests.
Json interrupt();
Json set_model(const std::optional<std::string>& modelo);
Json set_permission_mode(std::string_view modo);

// The remote-control request (its id is fixed); "name" only when not empty.
std::string control_remoto(bool activo, const std::optional<std::string>& nombre);

// The answer to one of the program's requests: allow with `entrada_json`
// parsed ({} when it does not parse), or deny with `mensaje` (a fixed
// Spanish text by default).
std::string respuesta(std::string_view request_id, bool permitir, std::string_view entrada_json,
                      const std::optional<std::string>& mensaje);

inline constexpr std::string_view kRechazoPorDefecto = "El usuario lo rechazó en Lumvane";

}  // namespace cc_cli::runner::lineas
