#pragma once
// Steps shared by the handlers that change a repository.

#include <string>
#include <vector>

#include "agent.h"
#include "core/git/repo.h"

namespace lumvane_agent::handlers {

// Runs git in the repository and answers {"ok": true}, or the run's error.
Result<json> run_ok(const lumvane_core::Repo& repo, const std::vector<std::string>& args);

// {"sha": HEAD} after a commit; "No se pudo leer el commit creado." when HEAD is unreadable.
Result<json> new_commit(const lumvane_core::Repo& repo);

// An INVALID_PARAMS error with the message alone.
Error invalid(std::string message);

}  // namespace lumvane_agent::handlers
