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

}  // namespace lumvane_agent::handlers
