#pragma once
// Steps shared by the handlers that change a repository.

#include <string>
#include <vector>

#include "agent.h"
#include "core/git/repo.h"

namespace lumvane::host::handlers {

// Runs git in the repository and answers {"ok": true}, or the run's error.
Result<json> run_ok(const lumvane::core::Repo& repo, const std::vector<std::string>& args);

// {"sha": HEAD} after a commit; "No se pudo leer el commit creado." when HEAD is unreadable.
Result<json> new_commit(const lumvane::core::Repo& repo);

// An INVALID_PARAMS error with the message alone.
Error invalid(std::string message);

}  // namespace lumvane::host::handlers
