#pragma once
// The guards that start many handlers: R (the repository of "repositoryId")
// and G (git without a repository).

#include "agent.h"
#include "core/git/repo.h"

namespace lumvane::host::handlers {

inline constexpr const char* kUnknownRepository = "Repositorio desconocido. Ábrelo de nuevo.";

struct OpenedRepo {
    std::string id;
    lumvane::core::Repo repo;
};

// R: "repositoryId" → stored path → git → Repo::open (or the repository
// found there before, while nothing it depends on changed).
Result<OpenedRepo> open_repo(const AgentPtr& agent, const json& params);

// B: refuses while an assistant chat works in the repository's folder.
Result<lumvane::core::Unit> claude_free(const AgentPtr& agent, const lumvane::core::Repo& repo);

// The opened repository and one required text parameter.
struct RepoAndText {
    OpenedRepo opened;
    std::string text;
};

// The prologue many methods share, in the guards' order: R, then B when
// `check_chat`, then the required text parameter `name` (read outside the
// repository's lock).
Result<RepoAndText> open_repo_with(const AgentPtr& agent, const json& params, const char* name,
                                   bool check_chat = false);

}  // namespace lumvane::host::handlers
