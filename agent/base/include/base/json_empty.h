#pragma once

#include "base/json.h"

namespace lumvane::base {

// Empties `value` from the leaves up, allocating nothing. Destroying an array
// or object that still holds values allocates (the library flattens it onto a
// heap stack first), and a destructor that finds no memory ends the process;
// emptied this way first, the value is destroyed without allocating. Values
// nested deeper than a few dozen levels are left whole, to the destructor.
void empty_without_allocating(json& value) noexcept;

}  // namespace lumvane::base
