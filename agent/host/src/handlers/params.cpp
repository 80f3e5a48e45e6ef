/*
 * Reads typed values out of a request's params, checking the JSON type before converting so that a
 * wrong type does not throw. Required readers answer an INVALID_PARAMS error, while those with a
 * fallback or an optional result treat a mistyped value as an absent one.
 */
#include "handlers/params.h"

#include "base/text.h"

namespace lumvane::host::handlers::P {

// The pointer refers into params, so it is valid only while params lives unchanged.
const json* member(const json& params, const char* name) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(name);
    return it == params.end() ? nullptr : &*it;
}

Error missing(const char* name) {
    return Error::make(ErrorCode::InvalidParams,
                       lumvane::base::format("Falta el parámetro «{}».", {name}));
}

Result<std::string> str(const json& params, const char* name) {
    const json* m = member(params, name);
    // A null or a number is reported as missing too; an empty text is accepted.
    if (!m || !m->is_string()) return missing(name);
    return m->get<std::string>();
}

std::optional<std::string> opt_str(const json& params, const char* name) {
    const json* m = member(params, name);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

bool boolean(const json& params, const char* name, bool fallback) {
    const json* m = member(params, name);
    if (!m || !m->is_boolean()) return fallback;
    return m->get<bool>();
}

uint64_t usize(const json& params, const char* name, uint64_t fallback) {
    const json* m = member(params, name);
    // Only numbers written as non-negative integers: 2.5 and 1e3 parse as floats.
    if (!m || !m->is_number_integer()) return fallback;
    // Without this check -1 would convert to 18446744073709551615 instead of giving the fallback.
    if (!m->is_number_unsigned() && m->get<int64_t>() < 0) return fallback;
    return m->get<uint64_t>();
}

Result<std::vector<std::string>> strings(const json& params, const char* name) {
    const json* m = member(params, name);
    auto refuse = [&] {
        return Error::make(ErrorCode::InvalidParams,
                           lumvane::base::format("«{}» debe ser una lista de textos.", {name}));
    };
    if (!m || !m->is_array()) return refuse();
    std::vector<std::string> out;
    for (const auto& item : *m) {
        // One item that is not text refuses the whole list; an empty array gives an empty list.
        if (!item.is_string()) return refuse();
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::string> path(const json& params) {
    auto p = str(params, "path");
    if (!p) return p;
    // Only the leading slash is checked: "src/a" and an empty text are refused, and the path need
    // not exist.
    if (!p->starts_with("/")) {
        return Error::make(ErrorCode::InvalidParams, "La ruta debe ser absoluta.");
    }
    return p;
}

}  // namespace lumvane::host::handlers::P
