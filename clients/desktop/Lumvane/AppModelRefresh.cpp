/*
 * Reads the open repository's state from the engine and passes it to the model's setters.
 * File-system reports restart a short timer, and when it fires debouncedRefresh picks either the
 * full read or the status alone, which itself grows into a full read if the head, branch or state
 * moved. History is also extended page by page. Reads that wait on the engine note the repository
 * id first and drop their answer if another repository is open afterwards.
 */
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UndecodableAnswer.h"

namespace lumvane::app {

namespace {

constexpr std::chrono::milliseconds kFileSystemQuiet{250};
constexpr int kHistoryPage = 300;
constexpr int kLargestHistoryRead = 5000;

// These two kinds make refresh close the repository instead of only showing the error.
bool closesRepository(const AgentError& error) {
    return error.kind == QLatin1String("NOT_FOUND") ||
           error.kind == QLatin1String("NOT_A_REPOSITORY");
}

}  // namespace

QCoro::Task<void> AppModel::refresh() {
    if (!repo_) co_return;
    noteReadWhileWalking();
    const QString repositoryId = repo_->id;
    // The pages already loaded are read again, so a refresh keeps the list where it was.
    const int loadedPages = int((history_.size() + kHistoryPage - 1) / kHistoryPage);
    // 301 loaded rows are 2 pages, so 600 are asked for; an empty history still asks for 300.
    // Above 5000 the cap wins, and a longer list comes back cut to that size.
    const int historyRows = std::min(std::max(1, loadedPages) * kHistoryPage, kLargestHistoryRead);

    // All five go out before the first answer is awaited.
    auto statusTask = call(requests::repoStatus());
    auto branchesTask = call(requests::branchList());
    auto remotesTask = call(requests::remoteList());
    auto historyTask = call(requests::historyLog(0, historyRows));
    auto conflictsTask = call(requests::conflictList());
    auto status = co_await std::move(statusTask);
    auto branches = co_await std::move(branchesTask);
    auto remotes = co_await std::move(remotesTask);
    auto history = co_await std::move(historyTask);
    auto conflicts = co_await std::move(conflictsTask);

    reportUndecodable("repo.status", status);
    reportUndecodable("branch.list", branches);
    reportUndecodable("remote.list", remotes);
    reportUndecodable("history.log", history);
    reportUndecodable("conflict.list", conflicts);

    // Answers about a repository that is no longer the open one change nothing.
    if (!repo_ || repo_->id != repositoryId) co_return;

    // The first failure in this order is the one shown. A single failure keeps all five answers
    // from being applied, so the screens never mix new parts with old ones.
    const CallError* failure = !status.ok()      ? &status.error()
                               : !branches.ok()  ? &branches.error()
                               : !remotes.ok()   ? &remotes.error()
                               : !history.ok()   ? &history.error()
                               : !conflicts.ok() ? &conflicts.error()
                                                 : nullptr;
    if (failure == nullptr) {
        setStatus(std::move(status).value());
        setBranches(std::move(branches).value());
        setRemotes(std::move(remotes).value());
        // Fewer rows than asked for means the end was reached. An exactly full answer leaves this
        // false, and the next page, perhaps empty, settles it.
        historyComplete_ = history.value().size() < historyRows;
        setHistory(std::move(history).value());
        setConflicts(std::move(conflicts).value());
        setRepoLoading(false);
        co_return;
    }
    setRepoLoading(false);
    const AgentError* agentError = asAgentError(*failure);
    if (agentError == nullptr) co_return;
    const AgentError shown = *agentError;
    if (closesRepository(shown)) {
        setRepo(std::nullopt);
        setStatus(std::nullopt);
    }
    setError(shown);
}

// Skipped during an action or a progress operation; debouncedRefresh makes the same check before
// it takes the pending flag.
QCoro::Task<void> AppModel::refreshStatus() {
    if (!repo_ || working_ || progress_) co_return;
    noteReadWhileWalking();
    const QString repositoryId = repo_->id;

    auto result = co_await call(requests::repoStatusIfAny());
    reportUndecodable("repo.status", result);
    if (!result.ok() || !result.value()) co_return;
    if (!repo_ || repo_->id != repositoryId) co_return;

    RepoStatus fresh = std::move(*result.value());
    // Compared before setStatus replaces the old status. Edited files alone leave all three fields
    // equal and cost just this one request.
    const bool large = !status_ || status_->head != fresh.head || status_->branch != fresh.branch ||
                       status_->state != fresh.state;
    setStatus(std::move(fresh));
    if (large) co_await refresh();
}

QCoro::Task<void> AppModel::loadMoreHistory() {
    if (!repo_ || repoLoading_ || historyComplete_ || historyPageLoading_) co_return;
    const QString repositoryId = repo_->id;
    const QList<GraphRow> loaded = history_;
    // Keeps a second call from asking for the same page. It is cleared right after the answer,
    // before the checks, so a failed or dropped page can be asked for again.
    historyPageLoading_ = true;
    const EngineRequest<QList<GraphRow>> request =
        requests::historyLog(int(loaded.size()), kHistoryPage);
    auto page = co_await call(request);
    historyPageLoading_ = false;
    reportUndecodable("history.log", page);
    // A page read for another repository, or over a history that changed meanwhile, is dropped.
    if (!page.ok() || !repo_ || repo_->id != repositoryId || history_ != loaded) co_return;
    QList<GraphRow> longer = loaded;
    longer.append(page.value());
    // With 600 rows loaded, 120 more make 720 and mark the history complete.
    historyComplete_ = page.value().size() < kHistoryPage;
    setHistory(std::move(longer));
}

// Hands the rows to the caller and leaves history_ and its paging alone.
QCoro::Task<std::optional<QList<GraphRow>>> AppModel::headHistory(int limit) {
    if (!repo_) co_return std::nullopt;
    const QString repositoryId = repo_->id;
    const EngineRequest<QList<GraphRow>> request = requests::headLog(limit);
    auto rows = co_await call(request);
    reportUndecodable("history.log", rows);
    if (!rows.ok() || !repo_ || repo_->id != repositoryId) co_return std::nullopt;
    co_return std::move(rows).value();
}

// The flag makes watcherWalked start a full refresh once the walk ends.
void AppModel::noteReadWhileWalking() {
    if (watcher_ && watcher_->walking()) readWhileWalking_ = true;
}

void AppModel::fileSystemChanged(bool git) {
    // Stays set until a refresh takes it, so a Git report followed by a plain one within the quiet
    // time still leads to a full refresh.
    if (git) pendingFullRefresh_ = true;
    // Restarting the timer drops the wait of the report before.
    watchTask_.start(kFileSystemQuiet);
}

void AppModel::cancelPendingFileSystemRefresh() {
    watchTask_.stop();
}

void AppModel::debouncedRefresh() {
    // An action's own refresh brings the screens up to date; a Git change stays remembered.
    if (working_ || progress_) return;
    // Cleared before the refresh starts, so a Git report that arrives while it runs is kept for
    // the next one.
    const bool full = std::exchange(pendingFullRefresh_, false);
    // Runs on by itself on the main thread.
    if (full) {
        refresh();
    } else {
        refreshStatus();
    }
}

}  // namespace lumvane::app
