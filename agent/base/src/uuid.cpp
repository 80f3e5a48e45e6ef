/*
 * Makes random UUIDs as 36 characters of upper-case text, by way of libuuid.
 */
#include "base/uuid.h"

#include <uuid/uuid.h>

namespace lumvane::base {

std::string new_uuid_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text, 36);
}

}  // namespace lumvane::base
