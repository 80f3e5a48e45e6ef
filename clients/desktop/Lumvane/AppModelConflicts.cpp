// An interrupted merge: the versions of a file, resolving, finishing or abandoning the merge,
// handing it to the assistant; and the user's global Git identity.
#include "Lumvane/ActionSteps.h"
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"

namespace lumvane::app {

namespace {

AgentError markersLeft(int count) {
    // The literal "(s)" for every count, one included.
    return AgentError{
        QStringLiteral("INVALID_PARAMS"),
        QStringLiteral("%1 archivo(s) aún tienen marcadores de conflicto. Ábrelos con «Resolver».")
            .arg(count),
        std::nullopt};
}

}  // namespace

// An engine error is shown, but a local failure only gives the empty result.
QCoro::Task<std::optional<ConflictVersions>> AppModel::conflictVersions(QString path) {
    auto versions = co_await call(requests::conflictVersions(path));
    if (versions.ok()) co_return std::move(versions).value();
    if (const AgentError* engineError = asAgentError(versions.error())) setError(*engineError);
    co_return std::nullopt;
}

// False means refused as well as failed. No retry is handed to perform, so removing a lock that
// stopped this does not repeat it.
QCoro::Task<bool> AppModel::resolve(QString path, QString strategy,
                                    std::optional<QString> content) {
    if (refuseWhileClaudeWorks()) co_return false;
    ActionBody body = [this, path, strategy, content]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::conflictResolve(path, strategy, content)));
    };
    co_return co_await perform(true, std::move(body));
}

// Offers each conflicted file to the engine as it stands in the working tree. With three files of
// which the second still has markers, the first and third are resolved, the count ends at 1 and
// the body still counts as completed.
QCoro::Task<void> AppModel::resolveEditedConflicts() {
    if (refuseWhileClaudeWorks()) co_return;
    int markersLeftCount = 0;
    ActionBody body = [this, &markersLeftCount]() -> QCoro::Task<Outcome> {
        // A copy, because the loop waits on each request and a refresh in between may replace
        // conflicts_.
        const QStringList paths = conflicts_;
        for (const QString& path : paths) {
            auto reply = co_await call(requests::conflictResolve(path, QStringLiteral("worktree")));
            if (reply.ok()) continue;
            // The engine's answer for a file that still holds conflict markers.
            const AgentError* engineError = asAgentError(reply.error());
            if (engineError && engineError->kind == QLatin1String("INVALID_PARAMS")) {
                ++markersLeftCount;
                continue;
            }
            // Any other failure ends the loop: the files after this one are not sent, while those
            // already resolved stay so.
            co_return reply.error();
        }
        co_return completed();
    };
    // The refresh runs after a failure too, so the conflict list reflects the files resolved
    // before the loop stopped.
    co_await perform(true, std::move(body));
    // Replaces whatever the runner showed: the count says what is left to do.
    if (markersLeftCount > 0) setError(markersLeft(markersLeftCount));
}

QCoro::Task<bool> AppModel::completeMerge() {
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::conflictComplete()));
    };
    co_return co_await perform(true, std::move(body));
}

// Refused while Claude works, as abandoning the merge would change the files under it.
QCoro::Task<bool> AppModel::abortMerge() {
    if (refuseWhileClaudeWorks()) co_return false;
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::conflictAbort()));
    };
    co_return co_await perform(true, std::move(body));
}

// The chat id is set before the screen changes, so the Code screen opens on the new chat. If the
// chat cannot be started, both stay as they were and perform shows the error.
QCoro::Task<void> AppModel::askClaudeToResolveConflicts() {
    if (!repo_) co_return;
    const QString repositoryId = repo_->id;
    ActionBody body = [this, repositoryId]() -> QCoro::Task<Outcome> {
        auto chat = co_await claude_->resolveConflicts(repositoryId);
        if (!chat.ok()) co_return chat.error();
        setCodeChatId(chat.value()->id());
        setScreen(Screen::Code);
        co_return completed();
    };
    co_await perform(false, std::move(body));
}

QCoro::Task<std::optional<Identity>> AppModel::identity() {
    // The user's global identity: no repository id.
    auto identity = co_await agent_->call(requests::gitIdentityGet());
    if (!identity.ok()) co_return std::nullopt;
    co_return std::move(identity).value();
}

// Goes straight to agent_, like identity, and so works with no repository open. No refresh
// follows, because nothing that refresh reads depends on the identity.
QCoro::Task<bool> AppModel::setIdentity(QString name, QString email) {
    ActionBody body = [this, name, email]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await agent_->call(requests::gitIdentitySet(name, email)));
    };
    co_return co_await perform(false, std::move(body));
}

}  // namespace lumvane::app
