#pragma once

// Small steps the model's action files share.

#include <QString>

#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/Json.h"
#include "Lumvane/ModelTypes.h"

namespace lumvane::app {

// An action body's ending for an engine answer whose value is not looked at.
template <class T>
Outcome outcomeOf(const CallResult<T>& result) {
    if (!result.ok()) return result.error();
    return completed();
}

// The action's task with its value dropped, so that any action can be a Retry.
template <class T>
QCoro::Task<void> withoutValue(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The request sent for the given repository instead of the one open when it goes out.
template <class T>
EngineRequest<T> forRepository(EngineRequest<T> request, const QString& repositoryId) {
    request.params["repositoryId"] = jsonText(repositoryId);
    return request;
}

// The engine refuses these while an assistant chat works in the repository; the model answers
// first, with the same words.
inline AgentError claudeBusyError() {
    return AgentError{QStringLiteral("REPO_BUSY"),
                      QStringLiteral("Claude está trabajando en este repositorio. Detén el chat "
                                     "o espera a que termine."),
                      std::nullopt};
}

}  // namespace lumvane::app
