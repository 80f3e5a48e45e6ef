#pragma once
// Bringing a repository into the engine: its id, its row in the store, and the
// once-per-process refresh and commit-graph warm-up.

#include <string>
#include <string_view>

#include "agent.h"
#include "core/git/repo.h"

namespace lumvane::host::handlers {

// The 64-bit FNV-1a hash of the root path text, as 16 lower-case hex digits.
std::string repository_id(std::string_view root_text);

// Records the repository and answers {"id", "name", "path"}.
Result<json> register_repo(const AgentPtr& agent, const lumvane::core::Repo& repo);

}  // namespace lumvane::host::handlers
