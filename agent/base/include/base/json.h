#pragma once
// The wire's JSON: nlohmann's `json` keeps object keys in ascending byte order.

#include <nlohmann/json.hpp>
#include <string>

namespace lumvane::base {

using json = nlohmann::json;

// Compact text of a value; invalid UTF-8 inside strings is replaced, never thrown.
std::string dump_compact(const json& value);

}  // namespace lumvane::base
