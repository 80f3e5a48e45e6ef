#pragma once
// Tolerant reads of the assistant program's JSON: a missing member, a member
// of another type or a value that is not an object give nothing, never an
// error, so every reader built on these never fails on a malformed line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace cc_cli {

using Json = lumvane::base::json;

namespace json {

// Member `clave` of an object value; null when `valor` is not an object or
// has no such member.
const Json* miembro(const Json& valor, std::string_view clave);

// Member `clave` when it is an object; null otherwise.
const Json* objeto(const Json& valor, std::string_view clave);

// Member `clave` when it is a text (a view into `valor`).
std::optional<std::string_view> texto(const Json& valor, std::string_view clave);

// Elements of member `clave` when it is a list (a view into `valor`); empty
// otherwise.
std::span<const Json> lista(const Json& valor, std::string_view clave);

// Member `clave` when it is a whole number that fits a signed 64-bit integer:
// 3.0 gives 3; 3.5, 1e19, 2^63 and non-finite numbers give nothing.
std::optional<int64_t> entero(const Json& valor, std::string_view clave);

// A number value read as `entero` reads a member.
std::optional<int64_t> como_entero(const Json& numero);

// Member `clave` when it is a boolean.
std::optional<bool> booleano(const Json& valor, std::string_view clave);

// True exactly when member `clave` is the boolean true.
bool es_verdadero(const Json& valor, std::string_view clave);

// The texts of the {"type":"text"} blocks among `bloques`, joined with single
// spaces; nothing when there is no such block.
std::optional<std::string> textos_de_bloques(std::span<const Json> bloques);

// Compact JSON with sorted keys and every "/" written as "\/"; "{}" when
// writing fails.
std::string como_texto_escapado(const Json& valor);

}  // namespace json
}  // namespace cc_cli
