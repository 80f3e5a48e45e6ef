/*
 * Shapes the answers of handlers that change a repository; new_commit reads HEAD again instead of
 * receiving the sha, so call it before anything else moves HEAD.
 */
#include "handlers/git_steps.h"

#include "handlers/dispatch.h"

namespace lumvane::host::handlers {

Result<json> ok_or_error(Result<lumvane::core::Unit> step) {
    if (!step) return std::move(step).error();
    return ok();
}

Result<json> new_commit(const lumvane::core::Repo& repo) {
    auto head = repo.head();
    if (!head) return Error::make(ErrorCode::Internal, "No se pudo leer el commit creado.");
    return json{{"sha", *head}};
}

Error invalid(std::string message) {
    return Error::make(ErrorCode::InvalidParams, message);
}

}  // namespace lumvane::host::handlers
