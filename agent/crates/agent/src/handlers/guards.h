#pragma once
// The guards that start many handlers: R (the repository of "repositoryId")
// and G (git without a repository).

#include "agent.h"
#include "core/repo.h"

namespace lumvane_agent::handlers {

inline constexpr const char* kUnknownRepository = "Repositorio desconocido. Ábrelo de nuevo.";

struct OpenedRepo {
    std::string id;
    lumvane_core::Repo repo;
};

// R: "repositoryId" → stored path → git → Repo::open.
Result<OpenedRepo> open_repo(const AgentPtr& agent, const json& params);

// B: refuses while an assistant chat works in the repository's folder.
Result<lumvane_core::Unit> claude_libre(const AgentPtr& agent, const lumvane_core::Repo& repo);

}  // namespace lumvane_agent::handlers
