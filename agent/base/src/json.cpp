#include "base/json.h"

#include "base/json_writer.h"

namespace lumvane::base {

std::string dump_compact(const json& value) {
    std::string out;
    JsonWriter(out).value(value);
    return out;
}

}  // namespace lumvane::base
