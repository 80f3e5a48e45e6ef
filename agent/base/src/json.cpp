#include "base/json_empty.h"

#include <cstdint>

#include "base/json_writer.h"

namespace lumvane::base {

std::string dump_compact(const json& value) {
    std::string out;
    JsonWriter(out).value(value);
    return out;
}

namespace {
// The subtype that marks a binary value as a number's literal text.
constexpr std::uint8_t kRawNumber = 0x4e;
}  // namespace

json raw_number(std::string_view literal) {
    return json::binary(json::binary_t::container_type(literal.begin(), literal.end()), kRawNumber);
}

std::optional<std::string_view> raw_number_text(const json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kRawNumber) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace {

constexpr int kEmptiedDepth = 64;

// True when `value` holds no array or object with values left in it.
bool empty_from(json& value, int depth) noexcept {
    if (!value.is_array() && !value.is_object()) return true;
    if (depth > kEmptiedDepth) return false;
    bool leaves = true;
    for (json& child : value) leaves = empty_from(child, depth + 1) && leaves;
    // Only values that destroy without allocating are destroyed here.
    if (!leaves) return false;
    if (value.is_array()) {
        value.get_ref<json::array_t&>().clear();
    } else {
        value.get_ref<json::object_t&>().clear();
    }
    return true;
}

}  // namespace

void empty_without_allocating(json& value) noexcept {
    empty_from(value, 0);
}

}  // namespace lumvane::base
