#include "assistant/cli/json.h"

#include <cmath>
#include <limits>

namespace cc_cli::json {

const Json* miembro(const Json& valor, std::string_view clave) {
    if (!valor.is_object()) return nullptr;
    const auto& obj = valor.get_ref<const Json::object_t&>();
    auto it = obj.find(clave);
    return it == obj.end() ? nullptr : &it->second;
}

const Json* objeto(const Json& valor, std::string_view clave) {
    const Json* m = miembro(valor, clave);
    return m && m->is_object() ? m : nullptr;
}

std::optional<std::string_view> texto(const Json& valor, std::string_view clave) {
    const Json* m = miembro(valor, clave);
    if (!m || !m->is_string()) return std::nullopt;
    return std::string_view(m->get_ref<const std::string&>());
}

std::span<const Json> lista(const Json& valor, std::string_view clave) {
    const Json* m = miembro(valor, clave);
    if (!m || !m->is_array()) return {};
    return m->get_ref<const Json::array_t&>();
}

std::optional<std::string> textos_de_bloques(std::span<const Json> bloques) {
    std::optional<std::string> unidos;
    for (const auto& bloque : bloques) {
        if (texto(bloque, "type") != "text") continue;
        auto t = texto(bloque, "text");
        if (!t) continue;
        if (unidos)
            unidos->push_back(' ');
        else
            unidos.emplace();
        *unidos += *t;
    }
    return unidos;
}

std::optional<int64_t> como_entero(const Json& numero) {
    if (numero.is_number_integer() && !numero.is_number_unsigned()) {
        return numero.get<int64_t>();
    }
    double d;
    if (numero.is_number_unsigned()) {
        uint64_t u = numero.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<int64_t>(u);
        }
        d = static_cast<double>(u);
    } else if (numero.is_number_float()) {
        d = numero.get<double>();
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
}

std::optional<int64_t> entero(const Json& valor, std::string_view clave) {
    const Json* m = miembro(valor, clave);
    return m ? como_entero(*m) : std::nullopt;
}

std::optional<bool> booleano(const Json& valor, std::string_view clave) {
    const Json* m = miembro(valor, clave);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

bool es_verdadero(const Json& valor, std::string_view clave) {
    return booleano(valor, clave).value_or(false);
}

std::string como_texto_escapado(const Json& valor) {
    std::string compacto;
    try {
        compacto = lumvane::base::dump_compact(valor);
    } catch (...) {
        return "{}";
    }
    std::string out;
    out.reserve(compacto.size() + 8);
    for (char c : compacto) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace cc_cli::json
