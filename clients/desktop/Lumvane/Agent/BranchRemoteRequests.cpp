/*
 * Builds the engine requests for branches and remotes: every function pairs a method name with its
 * JSON parameters, and its return type fixes what the answer is decoded into. Nothing is sent
 * here. Deleting, merging and pulling take a preview token, so a caller needs the matching preview
 * request first.
 */
#include "Lumvane/Agent/BranchRemoteRequests.h"

namespace lumvane::app::requests {

EngineRequest<QList<Branch>> branchList() {
    return {"branch.list"};
}

EngineRequest<OK> branchCreate(const QString& name, bool checkout) {
    return {"branch.create", {{"name", jsonText(name)}, {"checkout", checkout}}};
}

EngineRequest<OK> branchCheckout(const QString& name) {
    return {"branch.checkout", {{"name", jsonText(name)}}};
}

EngineRequest<OperationPreview> previewBranchDelete(const QString& name) {
    return {"preview.branchDelete", {{"name", jsonText(name)}}};
}

EngineRequest<OK> branchDelete(const QString& name, const QString& previewToken) {
    return {"branch.delete", {{"name", jsonText(name)}, {"previewToken", jsonText(previewToken)}}};
}

EngineRequest<OperationPreview> previewMerge(const QString& source) {
    return {"preview.merge", {{"source", jsonText(source)}}};
}

// A merge stopped by conflicts is reported inside MergeResult, so callers must look at its
// conflicts even when the call succeeds.
EngineRequest<MergeResult> branchMerge(const QString& source, const QString& previewToken) {
    return {"branch.merge",
            {{"source", jsonText(source)}, {"previewToken", jsonText(previewToken)}}};
}

EngineRequest<QList<Remote>> remoteList() {
    return {"remote.list"};
}

EngineRequest<OK> remoteAdd(const QString& name, const QString& url) {
    return {"remote.add", {{"name", jsonText(name)}, {"url", jsonText(url)}}};
}

// Names its repository explicitly, unlike the other remote requests here.
EngineRequest<RemoteCheck> remoteCheck(const QString& repositoryId, const QString& remote) {
    return {"remote.check",
            {{"repositoryId", jsonText(repositoryId)}, {"remote", jsonText(remote)}}};
}

EngineRequest<OK> remoteFetch() {
    return {"remote.fetch"};
}

EngineRequest<OperationPreview> previewPull() {
    return {"preview.pull"};
}

EngineRequest<MergeResult> remotePull(const QString& previewToken) {
    return {"remote.pull", {{"previewToken", jsonText(previewToken)}}};
}

EngineRequest<OperationPreview> previewPush() {
    return {"preview.push"};
}

// Takes no preview token, in contrast to remotePull.
EngineRequest<OK> remotePush() {
    return {"remote.push"};
}

// The optional result lets the engine answer that there is no publish information, without that
// being an error.
EngineRequest<std::optional<PublishInfo>> remotePublishInfo() {
    return {"remote.publishInfo"};
}

// The parameter is isPrivate because the wire name, "private", is a C++ keyword.
EngineRequest<PublishResult> remotePublish(const QString& name, const QString& description,
                                           bool isPrivate) {
    return {
        "remote.publish",
        {{"name", jsonText(name)}, {"description", jsonText(description)}, {"private", isPrivate}}};
}

}  // namespace lumvane::app::requests
