#include "Lumvane/ActionSteps.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/SettingsKeys.h"
#include "Lumvane/UndecodableAnswer.h"

namespace lumvane::app {

namespace {

constexpr const char* kCloneTitle = "Clonando repositorio";

}  // namespace

QCoro::Task<void> AppModel::open(QString path) {
    ActionBody body = [this, path] { return openWith(requests::repoOpen(path)); };
    co_await perform(false, std::move(body));
}

QCoro::Task<void> AppModel::initRepo(QString path) {
    ActionBody body = [this, path] { return openWith(requests::repoInit(path)); };
    co_await perform(false, std::move(body));
}

QCoro::Task<std::optional<FolderEntries>> AppModel::checkNewRepoFolder(QString path) {
    std::optional<FolderEntries> found;
    ActionBody body = [this, path, &found]() -> QCoro::Task<Outcome> {
        auto answer = co_await call(requests::repoInitCheck(path));
        if (!answer.ok()) co_return answer.error();
        found = std::move(answer).value();
        co_return completed();
    };
    co_await perform(false, std::move(body));
    co_return found;
}

QCoro::Task<void> AppModel::clone(QString url, QString path) {
    ActionBody body = [this, url, path] { return cloneInto(url, path); };
    co_await perform(false, std::move(body));
}

QCoro::Task<Outcome> AppModel::openWith(EngineRequest<RepoInfo> request) {
    auto opened = co_await agent_->call(std::move(request));
    if (!opened.ok()) co_return std::move(opened).error();
    co_await select(std::move(opened).value());
    co_return completed();
}

QCoro::Task<Outcome> AppModel::cloneInto(QString url, QString path) {
    // The request goes out under the banner's id, which its progress and "Cancelar" name.
    auto request = [this, url, path](QString opId) {
        return agent_->call(requests::repoClone(url, path), std::move(opId));
    };
    const QString title = QString::fromUtf8(kCloneTitle);
    auto cloned = co_await withProgress(title, true, request);
    if (!cloned.ok()) co_return std::move(cloned).error();
    co_await select(std::move(cloned).value());
    co_return completed();
}

QCoro::Task<void> AppModel::select(RepoInfo repository) {
    // Nothing of the repository shown before stays until this one's first refresh lands.
    setRepoLoading(true);
    setStatus(std::nullopt);
    setBranches({});
    setRemotes({});
    setHistory({});
    setConflicts({});
    setRepo(repository);
    // The previous watcher stops as it goes; without inotify the repository is not watched.
    watcher_ = watchRepository(repository.path);
    setRemoteHealth({});
    setScreen(Screen::Home);
    // The engine records every open, so the reloaded list has this repository first.
    co_await loadRecents();
    co_await refresh();
}

std::unique_ptr<RepoWatcher> AppModel::watchRepository(const QString& root) {
    const QPointer<AppModel> self(this);
    readWhileWalking_ = false;
    auto watcher = RepoWatcher::create(root, [self](bool git) {
        if (self) self->fileSystemChanged(git);
    });
    if (watcher) connect(watcher.get(), &RepoWatcher::walkEnded, this, &AppModel::watcherWalked);
    return watcher;
}

void AppModel::watcherWalked() {
    // A change made in a folder the walk had not reached yet raised no report: what was read
    // meanwhile is read again, as after any change the watcher sees.
    if (std::exchange(readWhileWalking_, false)) fileSystemChanged(true);
}

void AppModel::closeRepo() {
    cancelPendingFileSystemRefresh();
    watcher_.reset();
    setRepoLoading(false);
    setRepo(std::nullopt);
    setStatus(std::nullopt);
    setBranches({});
    setRemotes({});
    setHistory({});
    setConflicts({});
    setRemoteHealth({});
    setScreen(Screen::Home);
}

QCoro::Task<void> AppModel::forget(QString repositoryId) {
    // A failure is not shown: the list is reloaded either way.
    co_await agent_->call(requests::repoForget(repositoryId));
    if (repo_ && repo_->id == repositoryId) {
        setRepo(std::nullopt);
        setStatus(std::nullopt);
        watcher_.reset();
    }
    co_await loadRecents();
}

QCoro::Task<LockRemovalOutcome> AppModel::removeLock(BlockingLock lock) {
    // The action that met this very lock, in this repository, runs again once it is gone.
    Retry retry;
    if (lockedAction_ && repo_ && lockedAction_->repositoryId == repo_->id &&
        lockedAction_->lockPath == lock.path)
        retry = std::move(lockedAction_->retry);
    ActionBody body = [this, lock]() -> QCoro::Task<Outcome> {
        co_return outcomeOf(co_await call(requests::repoRemoveLock(lock.path, lock.identity)));
    };
    const bool removed = co_await perform(!retry, std::move(body));
    if (!removed) co_return LockRemovalOutcome::Kept;
    if (!retry) {
        announce(QStringLiteral("Bloqueo quitado"));
        co_return LockRemovalOutcome::Removed;
    }
    announce(QStringLiteral("Bloqueo quitado; se repite la acción"));
    co_await retry();
    co_return LockRemovalOutcome::Retried;
}

QCoro::Task<void> AppModel::forgetAllRecents() {
    const QList<RecentRepo> listed = recents_;
    for (const RecentRepo& recent : listed) {
        // The open repository stays known; it comes back at the next load of the list.
        if (repo_ && repo_->id == recent.id) continue;
        co_await agent_->call(requests::repoForget(recent.id));
    }
    setRecents({});
}

QCoro::Task<void> AppModel::loadRecents() {
    // Only a stored false switches remembering off; any other value leaves it on.
    const SettingValue<bool> remember = settings_.readBool(settings_keys::kRememberRecents);
    if (remember.present() && !remember.value) {
        setRecents({});
        setRecentsLoaded(true);
        co_return;
    }
    auto listed = co_await agent_->call(requests::repoList());
    if (listed.ok() && listed.value()) {
        setRecents(std::move(*listed.value()));
    } else {
        setRecents({});
    }
    setRecentsLoaded(true);
}

QCoro::Task<void> AppModel::loadSummaries(TaskCancellation cancellation) {
    const QList<RecentRepo> listed = recents_;
    for (const RecentRepo& recent : listed) {
        // A folder that is gone costs no request and keeps whatever entry it had.
        if (!recent.exists) continue;
        if (cancellation.isCancelled()) break;

        auto status = co_await agent_->call(requests::recentRepoStatus(recent.id));
        reportUndecodable("repo.status", status);
        auto lastCommit = co_await agent_->call(requests::recentRepoLastCommit(recent.id));
        reportUndecodable("history.log", lastCommit);

        // A failed part is left out; the entry is still written.
        RepoSummary summary;
        if (status.ok()) summary.status = std::move(status).value();
        if (lastCommit.ok() && lastCommit.value() && !lastCommit.value()->isEmpty())
            summary.lastCommit = lastCommit.value()->first();
        // Whether there is a remote matters only to a branch that follows none.
        if (summary.status && summary.status->branch &&
            summary.status->sync == SyncState::NoUpstream) {
            auto remotes = co_await agent_->call(forRepository(requests::remoteList(), recent.id));
            reportUndecodable("remote.list", remotes);
            summary.hasRemote = remotes.ok() && !remotes.value().isEmpty();
        }
        setSummary(recent.id, std::move(summary));
    }
}

}  // namespace lumvane::app
