// Methods: preview.merge, preview.push, preview.discard, preview.branchDelete
#include "core/git/preview.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

namespace preview = lumvane::core::preview;

Result<json> merge(const AgentPtr& agent, const json& params, const std::string&) {
    // The repository is looked up before "source" is read, so an unknown repository is reported
    // ahead of a missing parameter. check_chat stays false: an assistant chat at work does not
    // block the preview.
    auto req = open_repo_with(agent, params, "source");
    if (!req) return std::move(req).error();
    return to_json(preview::merge(req->opened.repo, req->text));
}

Result<json> push(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return to_json(preview::push(opened->repo));
}

Result<json> discard(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // An absent list, or one holding anything but texts, is refused here, while an empty list
    // passes on to the core.
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    return to_json(preview::discard(opened->repo, *paths));
}

Result<json> branch_delete(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "name");
    if (!req) return std::move(req).error();
    // With "name" set to "topic", req->text is "topic"; whether such a branch exists is left to
    // the core.
    return to_json(preview::branch_delete(req->opened.repo, req->text));
}

}  // namespace

// No Kind is given here, unlike "preview.pull", which may fetch first and is registered as
// Cancellable.
void add_preview_methods(MethodTable& table) {
    table["preview.merge"] = merge;
    table["preview.push"] = push;
    table["preview.discard"] = discard;
    table["preview.branchDelete"] = branch_delete;
}

}  // namespace lumvane::host::handlers
