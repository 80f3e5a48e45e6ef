/*
 * Builds the engine requests for repositories, history, changes, commits and conflicts; nothing is
 * sent from here. Each function joins a method name and its parameters with the reply type, given
 * as the template argument of EngineRequest. Where that type is a std::optional, the caller has to
 * handle an empty answer. Discarding takes two steps: the token from previewDiscard goes into
 * changesDiscard.
 */
#include "Lumvane/Agent/RepositoryRequests.h"

namespace lumvane::app::requests {

EngineRequest<std::optional<Hello>> agentHello() {
    return {"agent.hello"};
}

EngineRequest<std::optional<QList<RecentRepo>>> repoList() {
    return {"repo.list"};
}

EngineRequest<RepoInfo> repoOpen(const QString& path) {
    return {"repo.open", {{"path", jsonText(path)}}};
}

EngineRequest<FolderEntries> repoInitCheck(const QString& path) {
    return {"repo.initCheck", {{"path", jsonText(path)}}};
}

EngineRequest<RepoInfo> repoInit(const QString& path) {
    return {"repo.init", {{"path", jsonText(path)}}};
}

EngineRequest<RepoInfo> repoClone(const QString& url, const QString& path) {
    return {"repo.clone", {{"url", jsonText(url)}, {"path", jsonText(path)}}};
}

EngineRequest<std::optional<OK>> repoForget(const QString& repositoryId) {
    return {"repo.forget", {{"repositoryId", jsonText(repositoryId)}}};
}

EngineRequest<OK> repoRemoveLock(const QString& path, const QString& identity) {
    return {"repo.removeLock", {{"path", jsonText(path)}, {"identity", jsonText(identity)}}};
}

// Sends no repositoryId, unlike recentRepoStatus, which calls the same method for a named
// repository.
EngineRequest<RepoStatus> repoStatus() {
    return {"repo.status"};
}

// The same request as repoStatus on the wire; only the reply type differs, allowing for no status.
EngineRequest<std::optional<RepoStatus>> repoStatusIfAny() {
    return {"repo.status"};
}

EngineRequest<std::optional<RepoStatus>> recentRepoStatus(const QString& repositoryId) {
    return {"repo.status", {{"repositoryId", jsonText(repositoryId)}}};
}

// Asks for one row at most; a repository without commits has none to give, so check the list
// before taking its first element.
EngineRequest<std::optional<QList<GraphRow>>> recentRepoLastCommit(const QString& repositoryId) {
    return {"history.log", {{"repositoryId", jsonText(repositoryId)}, {"limit", 1}}};
}

EngineRequest<QList<GraphRow>> historyLog() {
    return {"history.log", {{"all", true}, {"limit", 300}}};
}

EngineRequest<QList<GraphRow>> historyLog(int skip, int limit) {
    // The default page reuses the short form, so both overloads send an identical request for it.
    // (0, 300) goes out without "skip", while (300, 300) and (0, 100) spell out both numbers.
    if (skip == 0 && limit == 300) return historyLog();
    return {"history.log", {{"all", true}, {"skip", skip}, {"limit", limit}}};
}

// Starts from HEAD instead of asking for "all", so commits found only on other branches stay out.
EngineRequest<QList<GraphRow>> headLog(int limit) {
    return {"history.log", {{"rev", "HEAD"}, {"limit", limit}}};
}

EngineRequest<std::optional<CommitDetail>> historyCommit(const QString& sha) {
    return {"history.commit", {{"sha", jsonText(sha)}}};
}

EngineRequest<std::optional<FileDiff>> historyDiff(const QString& sha, const QString& path) {
    return {"history.diff", {{"sha", jsonText(sha)}, {"path", jsonText(path)}}};
}

// staged chooses which side of the file to compare; a file with changes on both sides takes two
// requests.
EngineRequest<std::optional<FileDiff>> changesDiff(const QString& path, bool staged) {
    return {"changes.diff", {{"path", jsonText(path)}, {"staged", staged}}};
}

// An empty list is sent as an empty "paths" array and does not turn into "all"; staging everything
// is changesStageAll's job.
EngineRequest<OK> changesStage(const QStringList& paths) {
    return {"changes.stage", {{"paths", jsonTexts(paths)}}};
}

EngineRequest<OK> changesStageAll() {
    return {"changes.stage", {{"all", true}}};
}

EngineRequest<OK> changesUnstage(const QStringList& paths) {
    return {"changes.unstage", {{"paths", jsonTexts(paths)}}};
}

EngineRequest<OperationPreview> previewDiscard(const QStringList& paths) {
    return {"preview.discard", {{"paths", jsonTexts(paths)}}};
}

// Pass the paths that were previewed along with the token of that OperationPreview, so that what
// is confirmed is what the user was shown.
EngineRequest<DiscardResult> changesDiscard(const QStringList& paths, const QString& previewToken) {
    return {"changes.discard",
            {{"paths", jsonTexts(paths)}, {"previewToken", jsonText(previewToken)}}};
}

EngineRequest<ShaResult> commitCreate(const QString& message) {
    return {"commit.create", {{"message", jsonText(message)}}};
}

EngineRequest<QStringList> conflictList() {
    return {"conflict.list"};
}

EngineRequest<std::optional<ConflictVersions>> conflictVersions(const QString& path) {
    return {"conflict.versions", {{"path", jsonText(path)}}};
}

EngineRequest<OK> conflictResolve(const QString& path, const QString& strategy,
                                  const std::optional<QString>& content) {
    Json resolution = {{"strategy", jsonText(strategy)}};
    // The key is left out when no content is given, but an empty string is still sent: resolving
    // to an empty file differs from giving no content.
    if (content) resolution["content"] = jsonText(*content);
    return {"conflict.resolve", {{"path", jsonText(path)}, {"resolution", std::move(resolution)}}};
}

EngineRequest<OK> conflictAbort() {
    return {"conflict.abort"};
}

// Ends the operation with a commit, hence a ShaResult where conflictAbort gets only an OK.
EngineRequest<ShaResult> conflictComplete() {
    return {"conflict.complete"};
}

}  // namespace lumvane::app::requests
