#pragma once
// Steps shared by the handlers that change a repository.

#include <string>

#include "agent.h"
#include "core/git/repo.h"

namespace lumvane::host::handlers {

// {"ok": true} after a step that succeeded, or the step's error.
Result<json> ok_or_error(Result<lumvane::core::Unit> step);

// {"sha": HEAD} after a commit; "No se pudo leer el commit creado." when HEAD is unreadable.
Result<json> new_commit(const lumvane::core::Repo& repo);

// An INVALID_PARAMS error with the message alone.
Error invalid(std::string message);

}  // namespace lumvane::host::handlers
