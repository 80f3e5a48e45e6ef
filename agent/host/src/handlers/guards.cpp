/*
 * Resolves the repository a request names and refuses the request before its handler does any
 * work. open_repo goes from id to stored path to opened repository, and open_repo_with adds the
 * optional chat check and one text parameter. The first failing step is the answer, so the order
 * of steps decides which error a client sees.
 */
#include "handlers/guards.h"

#include "assistant/service/claude.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

Result<OpenedRepo> open_repo(const AgentPtr& agent, const json& params) {
    auto id = P::str(params, "repositoryId");
    if (!id) return std::move(id).error();
    auto path = agent->with_store([&](lumvane::core::Store& s) { return s.path_of(*id); });
    if (!path) return std::move(path).error();
    // Two layers: the store itself may fail, handled above, or it may answer that it has no path
    // for this id.
    if (!*path) return Error::make(ErrorCode::NotFound, kUnknownRepository);
    auto git = agent->git();
    if (!git) return std::move(git).error();
    auto repo = agent->opened_repos.open(*git, **path);
    if (!repo) return std::move(repo).error();
    return OpenedRepo{std::move(*id), std::move(*repo)};
}

Result<RepoAndText> open_repo_with(const AgentPtr& agent, const json& params, const char* name,
                                   bool check_chat) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    if (check_chat) LV_TRY(claude_free(agent, opened->repo));
    auto text = P::str(params, name);
    if (!text) return std::move(text).error();
    return RepoAndText{std::move(*opened), std::move(*text)};
}

Result<lumvane::core::Unit> claude_free(const AgentPtr& agent, const lumvane::core::Repo& repo) {
    // The slot's lock is released before the chats are scanned: never two
    // of the Agent's locks at once.
    auto claude = agent->claude_if_built();
    // With no assistant built there is no chat to ask, so the repository counts as free.
    if (claude && claude->works_in(repo.root))
        return Error::make(ErrorCode::RepoBusy,
                           "Claude está trabajando en este repositorio. Detén el chat o espera a "
                           "que termine.");
    return lumvane::core::Unit{};
}

}  // namespace lumvane::host::handlers
