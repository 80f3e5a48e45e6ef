#pragma once
// Random identifiers.

#include <string>

namespace lumvane::base {

// A fresh random (version 4) UUID in upper-case 8-4-4-4-12 form, 36 characters.
std::string new_uuid_v4();

}  // namespace lumvane::base
