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

namespace lumvane::assistant::cli {

using Json = lumvane::base::json;

namespace json {

// Member `key` of an object value; null when `value` is not an object or
// has no such member.
const Json* member(const Json& value, std::string_view key);

// Member `key` when it is an object; null otherwise.
const Json* object(const Json& value, std::string_view key);

// Member `key` when it is a text (a view into `value`).
std::optional<std::string_view> text(const Json& value, std::string_view key);

// Elements of member `key` when it is a list (a view into `value`); empty
// otherwise.
std::span<const Json> list(const Json& value, std::string_view key);

// Member `key` when it is a whole number that fits a signed 64-bit integer:
// 3.0 gives 3; 3.5, 1e19, 2^63 and non-finite numbers give nothing.
std::optional<int64_t> integer(const Json& value, std::string_view key);

// A number value read as `integer` reads a member.
std::optional<int64_t> as_integer(const Json& number);

// Member `key` when it is a boolean.
std::optional<bool> boolean(const Json& value, std::string_view key);

// True exactly when member `key` is the boolean true.
bool is_true(const Json& value, std::string_view key);

// The texts of the {"type":"text"} blocks among `blocks`, joined with single
// spaces; nothing when there is no such block.
std::optional<std::string> block_texts(std::span<const Json> blocks);

// Compact JSON with sorted keys and every "/" written as "\/"; "{}" when
// writing fails.
std::string as_escaped_text(const Json& value);

}  // namespace json
}  // namespace lumvane::assistant::cli
