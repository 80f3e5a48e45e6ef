#include "base/json.h"

namespace lumvane::base {

std::string dump_compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace lumvane::base
