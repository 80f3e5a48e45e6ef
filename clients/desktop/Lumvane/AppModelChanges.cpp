// Choosing what goes into the next commit, diffs, discarding, committing and reading commits.
#include "Lumvane/ActionSteps.h"
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"

namespace lumvane::app {

// perform runs the body, shows any failure and, because of the true, refreshes before this
// returns. The retry is a second, complete call of stage: if the failure names a lock, perform
// keeps it so that removeLock can run it later. It therefore outlives this coroutine and must
// capture by value.
QCoro::Task<bool> AppModel::stage(QStringList paths) {
    ActionBody body = [this, paths]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::changesStage(paths)));
    };
    Retry retry = [this, paths] { return withoutValue(stage(paths)); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::unstage(QStringList paths) {
    ActionBody body = [this, paths]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::changesUnstage(paths)));
    };
    Retry retry = [this, paths] { return withoutValue(unstage(paths)); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

QCoro::Task<bool> AppModel::stageAll() {
    ActionBody body = [this]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::changesStageAll()));
    };
    Retry retry = [this] { return withoutValue(stageAll()); };
    co_return co_await perform(true, std::move(body), std::move(retry));
}

// A file with both staged and unstaged changes gives whollyStaged = true && !true = false, so it
// is staged; only a file with nothing left outside the index is unstaged.
QCoro::Task<void> AppModel::toggle(FileChange change) {
    // A partly staged file and a new one both go in whole.
    const bool whollyStaged = change.staged && !change.unstaged;
    QStringList paths;
    paths.append(change.path);
    if (whollyStaged) {
        co_await unstage(paths);
    } else {
        co_await stage(paths);
    }
}

// A failed read gives no value and shows no error; the caller has only the empty result to go by.
QCoro::Task<std::optional<FileDiff>> AppModel::diff(FileChange change) {
    // Any change in the working tree shows the working tree's diff.
    auto result = co_await call(requests::changesDiff(change.path, !change.unstaged));
    if (!result.ok()) co_return std::nullopt;
    co_return std::move(result).value();
}

// Nothing is discarded by this call. It asks the engine for a preview and stores the action;
// confirm later runs that action with the preview's token and does the refresh, which is why
// perform gets false here.
QCoro::Task<void> AppModel::discard(QStringList paths) {
    if (refuseWhileClaudeWorks()) co_return;
    ActionBody body = [this, paths]() -> QCoro::Task<Outcome> {
        // Read before the first wait, since another repository may be open by the time the preview
        // arrives. Without an open one the id is empty.
        const QString repositoryId = repo_ ? repo_->id : QString();
        auto preview = co_await call(requests::previewDiscard(paths));
        if (!preview.ok()) co_return preview.error();
        // Runs after this coroutine has ended, so it holds copies and no reference to a local.
        PreviewAction action = [this, paths](QString token,
                                             QString previewedIn) -> QCoro::Task<Outcome> {
            // Tied to the repository the preview was made in, even if a different one is open when
            // the user confirms.
            auto discarded =
                co_await call(forRepository(requests::changesDiscard(paths, token), previewedIn));
            if (!discarded.ok()) co_return discarded.error();
            announceDiscard(discarded.value().backupPath);
            co_return completed();
        };
        setPreview(std::move(preview).value(), QStringLiteral("Descartar cambios"), true,
                   std::move(action), repositoryId);
        co_return completed();
    };
    Retry retry = [this, paths] { return discard(paths); };
    co_await perform(false, std::move(body), std::move(retry));
}

QString AppModel::discardedText(const QString& backupPath) {
    return QStringLiteral("Cambios descartados. Copia de seguridad en «%1».").arg(backupPath);
}

void AppModel::announceDiscard(const std::optional<QString>& backupPath) {
    // Only files that were on disk are copied: a discarded deletion leaves no copy.
    if (!backupPath) {
        announce(QStringLiteral("Cambios descartados"));
        return;
    }
    announce(discardedText(*backupPath));
    // Emitted only when a copy exists, so a receiver can count on a path.
    emit backupSaved(*backupPath);
}

QCoro::Task<bool> AppModel::commit(QString message) {
    // Sent as the screen wrote it: the engine refuses an empty message.
    bool created = false;
    // The reference to created is valid because perform is awaited below while this frame is
    // alive. The retry can run long after that and captures only values.
    ActionBody body = [this, message, &created]() -> QCoro::Task<Outcome> {
        auto sha = co_await call(requests::commitCreate(message));
        if (!sha.ok()) co_return sha.error();
        created = true;
        co_return completed();
    };
    // Repeats the whole commit, so one that succeeds after a lock is removed is also announced and
    // signalled.
    Retry retry = [this, message] { return withoutValue(commit(message)); };
    co_await perform(true, std::move(body), std::move(retry));
    // By now perform has finished its refresh, so the announcement and the signal come after the
    // screens had their chance to show the new commit.
    if (created) {
        announce(QStringLiteral("Commit creado"));
        emit commitCreated(message);
    }
    co_return created;
}

// The answer travels out through proposal, written by the inner lambda while both perform and
// withProgress are awaited. On failure it stays empty and perform shows the error. The repository
// is not altered, hence no refresh.
QCoro::Task<std::optional<QString>> AppModel::suggestCommitMessage() {
    std::optional<QString> proposal;
    ActionBody body = [this, &proposal]() -> QCoro::Task<Outcome> {
        // Nothing can stop the question, so the banner offers no "Cancelar".
        co_return co_await withProgress(QStringLiteral("Generando mensaje con IA"), false,
                                        [this, &proposal](QString) -> QCoro::Task<Outcome> {
                                            auto answer =
                                                co_await call(requests::aiCommitMessage());
                                            if (!answer.ok()) co_return answer.error();
                                            proposal = std::move(answer).value().message;
                                            co_return completed();
                                        });
    };
    co_await perform(false, std::move(body));
    co_return proposal;
}

// Like diff, this and commitDiff turn a failure into an empty result without showing it; neither
// goes through perform, so the working state is untouched.
QCoro::Task<std::optional<CommitDetail>> AppModel::commitDetail(QString sha) {
    auto result = co_await call(requests::historyCommit(sha));
    if (!result.ok()) co_return std::nullopt;
    co_return std::move(result).value();
}

QCoro::Task<std::optional<FileDiff>> AppModel::commitDiff(QString sha, QString path) {
    auto result = co_await call(requests::historyDiff(sha, path));
    if (!result.ok()) co_return std::nullopt;
    co_return std::move(result).value();
}

}  // namespace lumvane::app
