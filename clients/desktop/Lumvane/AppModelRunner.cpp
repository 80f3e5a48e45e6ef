#include "Lumvane/AppModel.h"

namespace lumvane::app {

namespace {

AgentError internalError(const LocalError& failure) {
    return {QStringLiteral("INTERNAL"), failure.description, std::nullopt};
}

}  // namespace

void AppModel::showFailure(const CallError& failure) {
    if (const AgentError* agentError = asAgentError(failure)) {
        if (agentError->kind == QLatin1String("CANCELLED")) return;
        setError(*agentError);
        return;
    }
    setError(internalError(std::get<LocalError>(failure)));
}

QCoro::Task<bool> AppModel::perform(bool refreshAfter, ActionBody body, Retry retry) {
    // An action started while an earlier failure still shows is a step of something larger
    // (staging everything, then committing): it is not run again alone.
    if (error_) retry = nullptr;
    setWorking(true);
    lockedAction_.reset();
    runningRetry_ = retry;
    const Outcome outcome = co_await body();
    runningRetry_ = nullptr;
    if (!outcome.ok()) {
        const AgentError* failure = asAgentError(outcome.error());
        if (failure && failure->lock && retry && repo_)
            lockedAction_ = LockedAction{repo_->id, failure->lock->path, std::move(retry)};
        showFailure(outcome.error());
    }
    // Still working: file-system reports meanwhile start no refresh of their own.
    if (refreshAfter) co_await refresh();
    setWorking(false);
    co_return outcome.ok();
}

QCoro::Task<void> AppModel::confirm(PendingPreview pending) {
    // The sheet closes at once; a stale token comes back as the engine's failure.
    setPending(std::nullopt);
    PreviewAction action = std::move(pending.action);
    const QString token = pending.preview.token;
    const QString repositoryId = pending.repositoryId;
    // Named, not a temporary of the co_await: this compiler destroys a lambda converted to a
    // std::function there twice.
    ActionBody body = [action, token, repositoryId]() { return action(token, repositoryId); };
    co_await perform(true, std::move(body), std::move(pending.retry));
}

void AppModel::cancelProgress() {
    if (!progress_) return;
    // Runs on by itself; the engine's answer and any failure are ignored.
    agent_->cancel(progress_->opId);
}

void AppModel::announce(const QString& text) {
    announcer_.announce(text);
}

}  // namespace lumvane::app
