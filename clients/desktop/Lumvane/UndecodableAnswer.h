#pragma once

// An engine answer that does not decode is a fault of the engine or the app: the model keeps
// it out of the screens, but never silently.

#include <cstdio>

#include "Lumvane/Agent/AgentError.h"

namespace lumvane::app {

template <class T>
void reportUndecodable(const char* method, const CallResult<T>& result) {
    if (result.ok() || asAgentError(result.error())) return;
    std::fprintf(stderr, "lumvane: the answer to %s does not decode: %s\n", method,
                 qPrintable(describe(result.error())));
}

}  // namespace lumvane::app
