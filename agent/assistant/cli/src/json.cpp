/*
 * Reads members of JSON values without throwing on a missing key or a wrong type: both give a null
 * pointer, an empty optional or an empty span. The typed readers build on one member lookup, and
 * chained reads need a null check only where a pointer comes back. Pointers, views and spans refer
 * into the value passed in, so they must not outlive it or a change to it.
 */
#include "assistant/cli/json.h"

#include <cmath>
#include <limits>

namespace lumvane::assistant::cli::json {

const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto& obj = value.get_ref<const Json::object_t&>();
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &it->second;
}

const Json* object(const Json& value, std::string_view key) {
    const Json* m = member(value, key);
    return m && m->is_object() ? m : nullptr;
}

std::optional<std::string_view> text(const Json& value, std::string_view key) {
    const Json* m = member(value, key);
    if (!m || !m->is_string()) return std::nullopt;
    return std::string_view(m->get_ref<const std::string&>());
}

std::span<const Json> list(const Json& value, std::string_view key) {
    const Json* m = member(value, key);
    if (!m || !m->is_array()) return {};
    return m->get_ref<const Json::array_t&>();
}

std::optional<std::string> block_texts(std::span<const Json> blocks) {
    std::optional<std::string> joined_ones;
    for (const auto& block : blocks) {
        if (text(block, "type") != "text") continue;
        auto t = text(block, "text");
        if (!t) continue;
        // An empty optional means that no text block was found, while a block with empty text
        // gives an empty string. "a" and "b" join to "a b".
        if (joined_ones)
            joined_ones->push_back(' ');
        else
            joined_ones.emplace();
        *joined_ones += *t;
    }
    return joined_ones;
}

std::optional<int64_t> as_integer(const Json& number) {
    // is_number_integer is also true for unsigned values, which need the range check below before
    // they fit int64_t.
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        return number.get<int64_t>();
    }
    double d;
    if (number.is_number_unsigned()) {
        uint64_t u = number.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<int64_t>(u);
        }
        d = static_cast<double>(u);
    } else if (number.is_number_float()) {
        d = number.get<double>();
    } else {
        return std::nullopt;
    }
    // Accepts 3.0 as 3 and refuses 3.5. The bound lies just under 2^63, about 9.223e18, so the
    // cast stays defined; unsigned values above the int64_t maximum end here too.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
}

std::optional<int64_t> integer(const Json& value, std::string_view key) {
    const Json* m = member(value, key);
    return m ? as_integer(*m) : std::nullopt;
}

std::optional<bool> boolean(const Json& value, std::string_view key) {
    const Json* m = member(value, key);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

bool is_true(const Json& value, std::string_view key) {
    // A string "true" or a number 1 does not count as true.
    return boolean(value, key).value_or(false);
}

std::string as_escaped_text(const Json& value) {
    std::string compacted;
    try {
        compacted = lumvane::base::dump_compact(value);
    } catch (...) {
        // A value that cannot be serialized becomes an empty object, so the caller still gets
        // valid JSON.
        return "{}";
    }
    std::string out;
    out.reserve(compacted.size() + 8);
    for (char c : compacted) {
        // In JSON a slash can occur only inside a string, where "\/" means the same character, so
        // escaping each one leaves the value unchanged.
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace lumvane::assistant::cli::json
