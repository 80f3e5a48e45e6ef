/*
 * Builders for requests as plain values: each function returns an EngineRequest whose type
 * argument names what the answer decodes into. Deleting a branch, merging and pulling come as
 * pairs, where one function asks for an OperationPreview and its partner takes a previewToken, so
 * the preview has to be requested first. Push has a preview too, but remotePush takes no token.
 */
#pragma once

// The engine methods about branches, remotes and publishing. They work on the open
// repository, whose "repositoryId" the application model adds, except `remoteCheck`.

#include <QList>
#include <QString>
#include <optional>

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::requests {

EngineRequest<QList<Branch>> branchList();
EngineRequest<OK> branchCreate(const QString& name, bool checkout);
EngineRequest<OK> branchCheckout(const QString& name);
EngineRequest<OperationPreview> previewBranchDelete(const QString& name);
EngineRequest<OK> branchDelete(const QString& name, const QString& previewToken);
EngineRequest<OperationPreview> previewMerge(const QString& source);
// Like remotePull, this answers with a MergeResult instead of a bare OK, so the caller has an
// outcome to read.
EngineRequest<MergeResult> branchMerge(const QString& source, const QString& previewToken);

EngineRequest<QList<Remote>> remoteList();
EngineRequest<OK> remoteAdd(const QString& name, const QString& url);
EngineRequest<RemoteCheck> remoteCheck(const QString& repositoryId, const QString& remote);
EngineRequest<OK> remoteFetch();
EngineRequest<OperationPreview> previewPull();
EngineRequest<MergeResult> remotePull(const QString& previewToken);
EngineRequest<OperationPreview> previewPush();
EngineRequest<OK> remotePush();
// The optional result lets the engine answer null, so callers must handle an empty value.
EngineRequest<std::optional<PublishInfo>> remotePublishInfo();
EngineRequest<PublishResult> remotePublish(const QString& name, const QString& description,
                                           bool isPrivate);

}  // namespace lumvane::app::requests
