#pragma once
// Small archives for tests of what unpacking one writes.

#include <string>
#include <vector>

namespace lumvane::testing {

// A zip archive of empty entries, stored, as a zip program writes one.
std::string zip_of(const std::vector<std::string>& names);

}  // namespace lumvane::testing
