#pragma once

// The engine methods about the engine itself, repositories, changes, history and conflicts.
// Methods that work on the open repository leave "repositoryId" to the application model,
// which adds it; the others say which repository they mean.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::requests {

EngineRequest<std::optional<Hello>> agentHello();

EngineRequest<std::optional<QList<RecentRepo>>> repoList();
EngineRequest<RepoInfo> repoOpen(const QString& path);
// Whether "repo.init" would make a repository in `path`, and what the folder holds already.
EngineRequest<FolderEntries> repoInitCheck(const QString& path);
EngineRequest<RepoInfo> repoInit(const QString& path);
EngineRequest<RepoInfo> repoClone(const QString& url, const QString& path);
EngineRequest<std::optional<OK>> repoForget(const QString& repositoryId);
// Removes a lock file of the open repository that a REPO_BUSY error showed, while it is still
// the file that `identity` names.
EngineRequest<OK> repoRemoveLock(const QString& path, const QString& identity);

// The full refresh of the open repository, which needs a status.
EngineRequest<RepoStatus> repoStatus();
// The status-only refresh of the open repository.
EngineRequest<std::optional<RepoStatus>> repoStatusIfAny();
// The start screen's summary of a recent repository.
EngineRequest<std::optional<RepoStatus>> recentRepoStatus(const QString& repositoryId);
EngineRequest<std::optional<QList<GraphRow>>> recentRepoLastCommit(const QString& repositoryId);

// The commit graph of every branch, newest 300 commits.
EngineRequest<QList<GraphRow>> historyLog();
// The same graph from row `skip` on: a later page, or the rows already shown read again.
EngineRequest<QList<GraphRow>> historyLog(int skip, int limit);
// The commits reachable from HEAD, newest first.
EngineRequest<QList<GraphRow>> headLog(int limit);
EngineRequest<std::optional<CommitDetail>> historyCommit(const QString& sha);
EngineRequest<std::optional<FileDiff>> historyDiff(const QString& sha, const QString& path);

EngineRequest<std::optional<FileDiff>> changesDiff(const QString& path, bool staged);
EngineRequest<OK> changesStage(const QStringList& paths);
EngineRequest<OK> changesStageAll();
EngineRequest<OK> changesUnstage(const QStringList& paths);
EngineRequest<OperationPreview> previewDiscard(const QStringList& paths);
EngineRequest<DiscardResult> changesDiscard(const QStringList& paths, const QString& previewToken);
EngineRequest<ShaResult> commitCreate(const QString& message);

EngineRequest<QStringList> conflictList();
EngineRequest<std::optional<ConflictVersions>> conflictVersions(const QString& path);
// `strategy` is "ours", "theirs", "worktree" or "content"; only "content" carries a text.
EngineRequest<OK> conflictResolve(const QString& path, const QString& strategy,
                                  const std::optional<QString>& content = std::nullopt);
EngineRequest<OK> conflictAbort();
EngineRequest<ShaResult> conflictComplete();

}  // namespace lumvane::app::requests
