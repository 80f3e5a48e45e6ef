/*
 * Joins the trimmed, non-empty names with commas inside a fixed Spanish request, keeping their
 * order and any duplicates.
 */
#include "assistant/catalog/specialists.h"

#include "assistant/catalog/common.h"

namespace lumvane::assistant::catalog::specialists {

std::optional<std::string> system_prompt(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& raw : names) {
        std::string_view name = common::trim_spaces(raw);
        if (name.empty()) continue;
        // Testing the joined text instead of the index avoids a stray comma when the first names
        // are blank: " ", "a", "b" gives "a, b".
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    if (joined.empty()) return std::nullopt;
    return "En esta conversación el usuario quiere que te apoyes en estos subagentes cuando la "
           "tarea encaje con lo que hace cada uno: " +
           joined +
           ". Lánzalos con la herramienta de subagentes para esa parte del trabajo en vez de "
           "hacerla tú, y di cuál usas.";
}

}  // namespace lumvane::assistant::catalog::specialists
