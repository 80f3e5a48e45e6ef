#pragma once

#include "base/cancel_token.h"

namespace lumvane::core {

// Set once by "operation.cancel" (or the engine's shut-down), read by the
// running operation and its git runs.
using CancelToken = lumvane::base::CancelToken;

}  // namespace lumvane::core
