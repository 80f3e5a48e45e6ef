#pragma once
// The machine's git as the engine's Git value. Only for test programs that
// link the engine's core.

#include "core/git/git.h"
#include "testing/system_git.h"

namespace lumvane::testing {

inline lumvane::core::Git system_git() {
    return lumvane::core::Git{system_git_path(), system_git_version()};
}

}  // namespace lumvane::testing
