// Methods: remote.list, remote.add, remote.check, remote.fetch, remote.pull, remote.push,
// preview.pull
#include "core/git/remote.h"

#include "core/git/merge.h"
#include "core/git/preview.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

namespace remote = lumvane::core::remote;
namespace preview = lumvane::core::preview;
using lumvane::core::CancelToken;
using lumvane::core::Repo;

Result<json> list(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return to_json(remote::list(opened->repo));
}

Result<json> add(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        auto name = P::str(params, "name");
        if (!name) return std::move(name).error();
        auto url = P::str(params, "url");
        if (!url) return std::move(url).error();
        LV_TRY(remote::add(opened->repo, *name, *url));
        return ok();
    });
}

// A remote that does not answer is a result; only a bad request is an error.
Result<json> check(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "remote");
    if (!req) return std::move(req).error();
    auto checked = remote::check(req->opened.repo, req->text, agent->github_account());
    if (checked) return json{{"connected", true}};
    const Error& e = checked.error();
    // A name that is not configured is a bad request; a remote folder that is
    // gone (git's answer, with its words as detail) is an answer like any other.
    if ((e.code == ErrorCode::NotFound && !e.detail) || e.code == ErrorCode::InvalidParams)
        return e;
    return json{{"connected", false},
                {"errorKind", lumvane::core::wire_name(e.code)},
                {"message", e.message}};
}

// Fetch or push of the remote named in the request (absent: the core
// decides), cancellable under the request's id and reporting its progress.
template <class Transfer>
Result<lumvane::core::Unit> transfer(const AgentPtr& agent, const Repo& repo,
                                     const std::optional<std::string>& name,
                                     const std::string& op_id, Transfer run) {
    return agent->cancellable(op_id, [&](CancelToken token) {
        return run(repo, name, agent->github_account(), token, report_progress(agent, op_id),
                   lumvane::core::NetworkLimits{});
    });
}

template <class Transfer>
Result<json> locked_transfer(const AgentPtr& agent, const json& params, const std::string& op_id,
                             Transfer run) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        LV_TRY(transfer(agent, opened->repo, P::opt_str(params, "remote"), op_id, run));
        return ok();
    });
}

Result<json> fetch(const AgentPtr& agent, const json& params, const std::string& op_id) {
    return locked_transfer(agent, params, op_id, remote::fetch);
}

Result<json> push(const AgentPtr& agent, const json& params, const std::string& op_id) {
    return locked_transfer(agent, params, op_id, remote::push);
}

// Inside the lock: fetch the upstream's remote, then merge what came only
// when the user saw exactly this state.
Result<json> pull_locked(const AgentPtr& agent, const Repo& repo, const std::string& token,
                         const std::string& op_id) {
    auto up = remote::upstream(repo);
    if (!up) return std::move(up).error();
    LV_TRY(transfer(agent, repo, up->remote, op_id, remote::fetch));
    auto fresh = preview::pull(repo);
    if (!fresh) return std::move(fresh).error();
    if (fresh->commit_count == 0) {
        return to_json(lumvane::core::MergeResult{
            .fast_forward = false, .conflicts = {}, .head = repo.head()});
    }
    LV_TRY(preview::verify(token, *fresh));
    auto upstream_ref = preview::pull_upstream(repo);
    if (!upstream_ref) return std::move(upstream_ref).error();
    return to_json(lumvane::core::branch::merge(repo, *upstream_ref));
}

Result<json> pull(const AgentPtr& agent, const json& params, const std::string& op_id) {
    auto req = open_repo_with(agent, params, "previewToken", true);
    if (!req) return std::move(req).error();
    return agent->exclusive(req->opened.id,
                            [&] { return pull_locked(agent, req->opened.repo, req->text, op_id); });
}

// Only the fetch holds the lock; the preview itself is a read.
Result<json> preview_pull(const AgentPtr& agent, const json& params, const std::string& op_id) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    if (P::boolean(params, "fetch", true)) {
        auto up = remote::upstream(opened->repo);
        if (!up) return std::move(up).error();
        LV_TRY(agent->exclusive(opened->id, [&] {
            return transfer(agent, opened->repo, up->remote, op_id, remote::fetch);
        }));
    }
    return to_json(preview::pull(opened->repo));
}

}  // namespace

void add_remote_methods(MethodTable& table) {
    table["remote.list"] = list;
    table["remote.add"] = add;
    table["remote.check"] = check;
    table["remote.fetch"] = Method(fetch, Method::Kind::Cancellable);
    table["remote.push"] = Method(push, Method::Kind::Cancellable);
    table["remote.pull"] = Method(pull, Method::Kind::Cancellable);
    table["preview.pull"] = Method(preview_pull, Method::Kind::Cancellable);
}

}  // namespace lumvane::host::handlers
