/*
 * Forwards calls to an AppModel held by reference, adding no checks or state of its own, so what a
 * test sees afterwards is the model's own reaction. By-value arguments are moved on into the
 * model. ModelTest::access() builds a fresh one for each use, which costs no more than binding the
 * reference.
 */
#pragma once

// The application model's private setters and calls, for tests that put the model into a
// state directly instead of through the operations that normally lead there.

#include "Lumvane/AppModel.h"

namespace lumvane::app {

struct AppModelTestAccess {
    explicit AppModelTestAccess(AppModel& model) : model(model) {}

    // ModelTest::open() calls this once repo.open has succeeded; reading the repository's state is
    // a separate step, done by refresh() in openAndRead().
    void setRepo(std::optional<RepoInfo> repo) { model.setRepo(std::move(repo)); }
    void setStatus(std::optional<RepoStatus> status) { model.setStatus(std::move(status)); }
    void setBranches(QList<Branch> branches) { model.setBranches(std::move(branches)); }
    void setRemotes(QList<Remote> remotes) { model.setRemotes(std::move(remotes)); }
    void setHistory(QList<GraphRow> history) { model.setHistory(std::move(history)); }
    void setStartupError(std::optional<QString> error) { model.setStartupError(std::move(error)); }
    void setHello(std::optional<Hello> hello) { model.setHello(std::move(hello)); }
    void setProgress(std::optional<ProgressInfo> progress) {
        model.setProgress(std::move(progress));
    }
    void setWorking(bool working) { model.setWorking(working); }
    // The one forwarder whose target has another name: it goes to setClaudeEnabledValue().
    void setClaudeEnabled(bool enabled) { model.setClaudeEnabledValue(enabled); }
    void setAiConfigured(bool configured) { model.setAiConfigured(configured); }
    void setRecents(QList<RecentRepo> recents) { model.setRecents(std::move(recents)); }
    void setConflicts(QStringList conflicts) { model.setConflicts(std::move(conflicts)); }
    void setSummaries(QMap<QString, RepoSummary> summaries) {
        model.setSummaries(std::move(summaries));
    }
    void setRecentsLoaded(bool loaded) { model.setRecentsLoaded(loaded); }
    void cancelPendingFileSystemRefresh() { model.cancelPendingFileSystemRefresh(); }
    // The watcher of the open repository, to tell one watcher from the next.
    const RepoWatcher* watcher() const { return model.watcher_.get(); }
    void setRemoteHealthEntry(const QString& remote, std::optional<RemoteCheck> check) {
        model.setRemoteHealthEntry(remote, std::move(check));
    }

    // Hands back the model's task without awaiting it, so a test passes it to runTask() for the
    // result. The default opId is evaluated at each call, so two calls that omit it each ask
    // newRequestId() again.
    template <class T>
    QCoro::Task<CallResult<T>> call(QString method, Json params, QString opId = newRequestId()) {
        return model.call<T>(std::move(method), std::move(params), std::move(opId));
    }

    template <class Body>
    auto withProgress(QString title, bool cancellable, Body body) {
        return model.withProgress(std::move(title), cancellable, std::move(body));
    }

    // Not owned: the model has to outlive this object.
    AppModel& model;
};

}  // namespace lumvane::app
