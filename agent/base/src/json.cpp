#include "base/json.h"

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

}  // namespace lumvane::base
