// Switching, creating, deleting and merging branches; fetch, pull and push; the remotes.
#include <vector>

#include "Lumvane/ActionSteps.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/PushTarget.h"

namespace lumvane::app {

namespace {

// The engine's refusal of a push whose remote has commits the branch lacks.
bool remoteHasMore(const CallError& error) {
    // A CallError can hold something other than an AgentError; get_if then gives null and the
    // answer is false. The refusal is recognised by its whole Spanish text, so this literal has to
    // match the engine's message to the letter, accents and full stops included. If either side
    // changes alone, push stops noting the refusal.
    const auto* refused = std::get_if<AgentError>(&error);
    return refused && refused->message == QStringLiteral(
                                              "El remoto tiene cambios que no tienes. "
                                              "Descárgalos (Pull) antes de subir los "
                                              "tuyos.");
}

}  // namespace

// True means the caller must stop, with the busy error already set. Callers ask before they reach
// perform, so a refused action sends no request.
bool AppModel::refuseWhileClaudeWorks() {
    // Read once, before anything is sent.
    if (!claudeWorking()) return false;
    setError(claudeBusyError());
    return true;
}

// Conflicts arrive in a successful reply, not as an error, so the confirmed merge or pull still
// completes. With 3 conflicts the user lands on the conflicts screen and reads "Hay 3 archivo(s)
// en conflicto"; with none, only the success text appears.
void AppModel::announceMerge(const MergeResult& result, const QString& success) {
    if (result.conflicts.isEmpty()) {
        announce(success);
        return;
    }
    setScreen(Screen::Conflicts);
    // The literal "(s)" for every count, one included.
    announce(QStringLiteral("Hay %1 archivo(s) en conflicto").arg(result.conflicts.size()));
}

// Parks an operation until the user confirms it. The action later receives a token and the id of
// the repository the preview was made for, so repositoryId must be the one read before the preview
// was requested.
void AppModel::setPreview(OperationPreview preview, QString confirmTitle, bool destructive,
                          PreviewAction action, QString repositoryId,
                          std::optional<Remote> remote) {
    // Filled in locally and handed over in one step, so a half-filled preview is never set.
    PendingPreview pending;
    pending.remote = std::move(remote);
    pending.preview = std::move(preview);
    pending.confirmTitle = std::move(confirmTitle);
    pending.destructive = destructive;
    pending.action = std::move(action);
    // Copied, not moved: runningRetry_ keeps its value after the preview is stored.
    pending.retry = runningRetry_;
    pending.repositoryId = std::move(repositoryId);
    setPending(std::move(pending));
}

// The name is taken by value because the coroutine suspends; a reference could dangle by the time
// it resumes.
QCoro::Task<bool> AppModel::checkout(QString name) {
    if (refuseWhileClaudeWorks()) co_return false;
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the body must stay alive until its task has ended.
    ActionBody body = [this, name]() -> QCoro::Task<Outcome> {
        auto reply = co_await call(requests::branchCheckout(name));
        if (!reply.ok()) co_return reply.error();
        announce(QStringLiteral("Ahora estás en la rama %1").arg(name));
        co_return completed();
    };
    // The retry calls the whole method again rather than the body alone, so the busy check is
    // repeated too.
    Retry retry = [this, name] { return withoutValue(checkout(name)); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::createBranch(QString name, bool checkout) {
    // Only a checkout touches the working tree the chat works in.
    if (checkout && refuseWhileClaudeWorks()) co_return false;
    ActionBody body = [this, name, checkout]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::branchCreate(name, checkout)));
    };
    Retry retry = [this, name, checkout] { return withoutValue(createBranch(name, checkout)); };
    const bool created = co_await perform(true, std::move(body), std::move(retry));
    // Announced only once perform reports success, so a failed creation says nothing here.
    if (created) {
        announce(checkout ? QStringLiteral("Rama %1 creada; ahora estás en ella").arg(name)
                          : QStringLiteral("Rama %1 creada").arg(name));
    }
    co_return created;
}

// Only prepares the deletion. True means that the preview is waiting for confirmation, not that
// the branch is gone; merge, pull and push return in the same sense.
QCoro::Task<bool> AppModel::deleteBranch(QString name) {
    ActionBody body = [this, name]() -> QCoro::Task<Outcome> {
        // Read before the first co_await: another repository may be opened while the engine
        // answers, and the preview belongs to this one.
        const QString repositoryId = repo_ ? repo_->id : QString();
        auto preview = co_await call(requests::previewBranchDelete(name));
        if (!preview.ok()) co_return preview.error();
        // Runs only on confirmation. forRepository ties the request to the repository of the
        // preview, whichever one is open by then.
        PreviewAction action = [this, name](QString token,
                                            QString previewedIn) -> QCoro::Task<Outcome> {
            co_return outcomeOf(
                co_await call(forRepository(requests::branchDelete(name, token), previewedIn)));
        };
        // Commits found on no other branch make the confirmation destructive.
        const bool dataLoss = preview.value().dataLoss;
        // dataLoss is read beforehand because the evaluation order of arguments is not fixed, and
        // this same call moves the preview away.
        setPreview(std::move(preview).value(), QStringLiteral("Eliminar rama"), dataLoss,
                   std::move(action), repositoryId);
        co_return completed();
    };
    Retry retry = [this, name] { return withoutValue(deleteBranch(name)); };
    co_return co_await perform(false, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::merge(QString source) {
    if (refuseWhileClaudeWorks()) co_return false;
    ActionBody body = [this, source]() -> QCoro::Task<Outcome> {
        const QString repositoryId = repo_ ? repo_->id : QString();
        auto preview = co_await call(requests::previewMerge(source));
        if (!preview.ok()) co_return preview.error();
        PreviewAction action = [this, source](QString token,
                                              QString previewedIn) -> QCoro::Task<Outcome> {
            auto merged =
                co_await call(forRepository(requests::branchMerge(source, token), previewedIn));
            if (!merged.ok()) co_return merged.error();
            announceMerge(merged.value(), QStringLiteral("Fusión completada"));
            co_return completed();
        };
        setPreview(std::move(preview).value(), QStringLiteral("Fusionar"), false, std::move(action),
                   repositoryId);
        co_return completed();
    };
    Retry retry = [this, source] { return withoutValue(merge(source)); };
    co_return co_await perform(false, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::pull() {
    if (refuseWhileClaudeWorks()) co_return false;
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        const QString repositoryId = repo_ ? repo_->id : QString();
        // The engine fetches the upstream first, so the preview shows a cancellable banner.
        auto preview = co_await withProgress(
            QStringLiteral("Comprobando cambios remotos"), true,
            [this](QString opId) { return call(requests::previewPull(), opId); });
        if (!preview.ok()) co_return preview.error();
        PreviewAction action = [this](QString token, QString previewedIn) -> QCoro::Task<Outcome> {
            // Started outside the co_await: this compiler destroys a capturing lambda that is
            // a temporary of a co_await expression twice.
            auto pulling = withProgress(
                QStringLiteral("Trayendo cambios (pull)"), true,
                [this, token, previewedIn](QString opId) {
                    // Passing on opId gives the request the id withProgress knows it by, which is
                    // what makes it cancellable.
                    return call(forRepository(requests::remotePull(token), previewedIn), opId);
                });
            auto merged = co_await std::move(pulling);
            if (!merged.ok()) co_return merged.error();
            announceMerge(merged.value(), QStringLiteral("Cambios traídos"));
            co_return completed();
        };
        setPreview(std::move(preview).value(), QStringLiteral("Traer cambios"), false,
                   std::move(action), repositoryId);
        co_return completed();
    };
    Retry retry = [this] { return withoutValue(pull()); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::push() {
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        const QString repositoryId = repo_ ? repo_->id : QString();
        auto preview = co_await call(requests::previewPush());
        if (!preview.ok()) co_return preview.error();
        // The engine's push takes no token: the preview only informs the user.
        PreviewAction action = [this](QString, QString previewedIn) -> QCoro::Task<Outcome> {
            auto pushing = withProgress(
                QStringLiteral("Enviando cambios (push)"), true, [this, previewedIn](QString opId) {
                    return call(forRepository(requests::remotePush(), previewedIn), opId);
                });
            auto pushed = co_await std::move(pushing);
            // Compared after the push has ended. If it was previewed in A and the user has since
            // opened B, the ids differ and B's push state stays untouched, though the outcome is
            // still reported.
            const bool here = repo_ && repo_->id == previewedIn;
            if (!pushed.ok()) {
                // Other failures, such as a cancelled push, leave the earlier note as it was.
                if (here && remoteHasMore(pushed.error())) notePushRefused(true);
                co_return pushed.error();
            }
            if (here) notePushRefused(false);
            announce(QStringLiteral("Cambios enviados"));
            co_return completed();
        };
        // Unlike the delete, merge and pull previews, this one also carries the remote, worked out
        // from the current status and remotes.
        setPreview(std::move(preview).value(), QStringLiteral("Enviar cambios"), false,
                   std::move(action), repositoryId, pushRemote(status_, remotes_));
        co_return completed();
    };
    Retry retry = [this] { return withoutValue(push()); };
    co_return co_await perform(false, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::fetch() {
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        auto fetched = co_await withProgress(
            QStringLiteral("Actualizando (fetch)"), true,
            [this](QString opId) { return call(requests::remoteFetch(), opId); });
        if (!fetched.ok()) co_return fetched.error();
        announce(QStringLiteral("Fetch terminado"));
        co_return completed();
    };
    Retry retry = [this] { return withoutValue(fetch()); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

QCoro::Task<void> AppModel::checkRemotes() {
    QStringList names;
    // The names are copied first, so the loops below don't depend on remotes_ staying unchanged
    // while checks are awaited.
    for (const Remote& remote : remotes_) names.append(remote.name);
    // Clears the earlier answers, so that an old result can't pass for a new one while its check
    // runs.
    for (const QString& name : names) setRemoteHealthEntry(name, std::nullopt);
    // Every check is on its way before the first answer is awaited; each stores its own
    // answer when it arrives.
    std::vector<QCoro::Task<void>> checks;
    // A QCoro task starts running when it is called, up to its first suspension, so this loop
    // already sends the requests. Checks taking 1, 3 and 2 seconds can end after about 3 seconds,
    // not 6.
    for (const QString& name : names) checks.push_back(checkRemote(name));
    for (auto& check : checks) co_await std::move(check);
}

// Reports no failure to its caller: a failed request also becomes a health entry, so one bad
// remote doesn't stop the wait for the others.
QCoro::Task<void> AppModel::checkRemote(QString remote) {
    const QString repositoryId = repo_ ? repo_->id : QString();
    auto answer = co_await agent_->call(requests::remoteCheck(repositoryId, remote));
    if (answer.ok()) {
        setRemoteHealthEntry(remote, std::move(answer).value());
        co_return;
    }
    // An unreachable remote is an answer; only a refused or lost request lands here.
    RemoteCheck unknown;
    // An entry with connected false says that the check has ended, unlike the nullopt set at the
    // start, which means no answer yet.
    unknown.connected = false;
    unknown.errorKind = QStringLiteral("INTERNAL");
    unknown.message = QStringLiteral("No se pudo comprobar.");
    setRemoteHealthEntry(remote, std::move(unknown));
}

QCoro::Task<bool> AppModel::addRemote(QString name, QString url) {
    ActionBody body = [this, name, url]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::remoteAdd(name, url)));
    };
    // Holds its own copies of name and url: the body is moved into perform, and the parameters end
    // with this coroutine.
    Retry retry = [this, name, url] { return withoutValue(addRemote(name, url)); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

}  // namespace lumvane::app
