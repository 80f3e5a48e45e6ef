#pragma once
// The wire's JSON: nlohmann's `json` keeps object keys in ascending byte order.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

using json = nlohmann::json;

// Compact text of a value; invalid UTF-8 inside strings is replaced, never thrown.
std::string dump_compact(const json& value);

// A number kept as the text it was written in (one JSON number literal): the
// writers put it out unchanged, where a double would print another text.
json raw_number(std::string_view literal);
// The text of a value made by raw_number, or nothing for any other value.
std::optional<std::string_view> raw_number_text(const json& value);

}  // namespace lumvane::base
