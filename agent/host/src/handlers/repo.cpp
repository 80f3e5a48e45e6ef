// Methods: repo.list, repo.open, repo.initCheck, repo.init, repo.clone, repo.forget,
// repo.status, repo.removeLock
#include <cstdint>
#include <limits>

#include "core/git/clone.h"
#include "core/git/credential.h"
#include "core/git/stale_lock.h"
#include "core/git/status.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/guards.h"
#include "handlers/params.h"
#include "handlers/read_ahead.h"
#include "handlers/registry.h"

namespace lumvane::host::handlers {

namespace {

namespace fs = std::filesystem;
using lumvane::core::Repo;

constexpr uint64_t kDefaultListLimit = 50;

// Keeps one request the only writer of a clone destination while it lives.
class DestinationClaim {
  public:
    // Members are built in the order they are declared below, not the order written here: held_
    // must stay last, since its initializer claims through agent_ and key_ after both parameters
    // have been moved from.
    DestinationClaim(AgentPtr agent, std::string key)
        : agent_(std::move(agent)), key_(std::move(key)), held_(agent_->claim_destination(key_)) {}
    ~DestinationClaim() {
        // A request that was refused the claim must not release it: the key still belongs to the
        // request that got it, and freeing it would let a third one in.
        if (held_) agent_->release_destination(key_);
    }
    // A copy would release the same key a second time, perhaps when another request already holds
    // it.
    DestinationClaim(const DestinationClaim&) = delete;
    DestinationClaim& operator=(const DestinationClaim&) = delete;
    bool held() const { return held_; }

  private:
    AgentPtr agent_;
    std::string key_;
    bool held_;
};

// One text per folder, however the request spelled it.
std::string destination_key(const fs::path& dest) {
    std::error_code ec;
    // The destination of a clone need not exist yet: weakly_canonical resolves links in the part
    // that does and only normalizes the rest. Failures land in ec instead of being thrown.
    fs::path canonical = fs::weakly_canonical(dest, ec);
    // When the folder cannot be resolved, the key comes from the text alone. Slashes at the end
    // are then cut, so "/srv/x/../app/" becomes "/srv/app/" and then "/srv/app"; the size test
    // keeps the root "/" from becoming empty.
    std::string key = (ec ? dest.lexically_normal() : canonical).string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// The account whose token git may use for this address.
std::optional<lumvane::core::GithubAccount> clone_account(const AgentPtr& agent,
                                                          const std::string& url) {
    return lumvane::core::credential::pick(agent->github_account(), {url});
}

// The shared path of repo.open and repo.init, which differ only in the opener: it takes the git
// and the folder and returns a Result holding a Repo. The first failure is returned as it is, so a
// folder is registered only once the opener has succeeded.
template <class Opener>
Result<json> open_and_register(const AgentPtr& agent, const json& params, Opener opener) {
    auto git = agent->git();
    if (!git) return std::move(git).error();
    auto path = P::path(params);
    if (!path) return std::move(path).error();
    auto repo = opener(*git, fs::path(*path));
    if (!repo) return std::move(repo).error();
    return register_repo(agent, *repo);
}

Result<json> repo_list(const AgentPtr& agent, const json& params, const std::string&) {
    auto rows = agent->with_store([&](lumvane::core::Store& s) {
        uint64_t limit = P::usize(params, "limit", kDefaultListLimit);
        // The store takes a signed limit. Without this cap, a request for 9223372036854775808 rows
        // would turn negative in the cast; with it, 9223372036854775807 is passed.
        constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
        return s.recent_rows(static_cast<int64_t>(std::min(limit, kMax)));
    });
    if (!rows) return std::move(rows).error();
    // Looked at outside the store lock: a folder on a dead mount must not
    // stall every other request.
    for (auto& r : *rows) r.exists = lumvane::core::looks_like_repository(r.path);
    return to_json(std::move(*rows));
}

Result<json> repo_forget(const AgentPtr& agent, const json& params, const std::string&) {
    // The return type is spelled out because the body returns both errors and ok(), which must all
    // convert to one Result.
    return agent->with_store([&](lumvane::core::Store& s) -> Result<json> {
        auto id = P::str(params, "repositoryId");
        if (!id) return std::move(id).error();
        auto gone = s.forget(*id);
        if (!gone) return std::move(gone).error();
        return ok();
    });
}

Result<json> repo_open(const AgentPtr& agent, const json& params, const std::string&) {
    return open_and_register(agent, params, [](const lumvane::core::Git& git, const fs::path& p) {
        return Repo::open(git, p);
    });
}

Result<json> repo_init(const AgentPtr& agent, const json& params, const std::string&) {
    return open_and_register(agent, params, [](const lumvane::core::Git& git, const fs::path& p) {
        return lumvane::core::repo::init(git, p);
    });
}

// Whether "repo.init" would make a repository in "path", and what the folder
// already holds: {"entries": n, "more": whether it holds more than n}.
Result<json> repo_init_check(const AgentPtr& agent, const json& params, const std::string&) {
    // Unlike repo.init, this path registers nothing: it only reports what check_new found, or its
    // error when the folder will not do.
    auto git = agent->git();
    if (!git) return std::move(git).error();
    auto path = P::path(params);
    if (!path) return std::move(path).error();
    auto held = lumvane::core::repo::check_new(*git, fs::path(*path));
    if (!held) return std::move(held).error();
    return json{{"entries", held->entries}, {"more", held->more}};
}

// Parameters are read before the cancellable part, so a bad request fails without claiming a
// folder. op_id ties the run to its request twice: as the key for cancelling it and as the
// operationId of its progress notices.
Result<json> repo_clone(const AgentPtr& agent, const json& params, const std::string& op_id) {
    auto url = P::str(params, "url");
    if (!url) return std::move(url).error();
    auto path = P::path(params);
    if (!path) return std::move(path).error();
    auto cloned =
        agent->cancellable(op_id, [&](const lumvane::core::CancelToken& token) -> Result<Repo> {
            auto git = agent->git();
            if (!git) return std::move(git).error();
            // Lives until the lambda returns, so it covers the whole clone and is released on
            // success, error or exception alike. A second request for the same folder, even
            // spelled differently, gets RepoBusy instead of writing into it.
            DestinationClaim claim(agent, destination_key(*path));
            if (!claim.held()) return Error::make(ErrorCode::RepoBusy, kRepoBusyMessage);
            return lumvane::core::repo::clone(
                *git, {*url, fs::path(*path), clone_account(agent, *url), token,
                       report_progress(agent, op_id)});
        });
    if (!cloned) return std::move(cloned).error();
    // Reached after the claim is released and only with a finished clone, so one that failed
    // leaves no entry behind.
    return register_repo(agent, *cloned);
}

Result<Reply> repo_status(const AgentPtr& agent, const json& params, const std::string&) {
    return read_with_repo(agent, params, std::nullopt, [](const lumvane::core::Repo& repo) {
        return written(lumvane::core::status::listing(repo));
    });
}

// Removes a lock file the user was shown in a REPO_BUSY error and chose to
// remove: only while it is that same file ("identity"), open nowhere the
// engine can see, and no git works in the repository.
Result<json> repo_remove_lock(const AgentPtr& agent, const json& params, const std::string&) {
    namespace stale_lock = lumvane::core::stale_lock;
    // "path" names the lock file here, not the repository folder: the repository is opened from
    // it, and the same text is checked below as the lock's location.
    auto opened = open_repo_with(agent, params, "path", true);
    if (!opened) return std::move(opened).error();
    auto identity = P::str(params, "identity");
    if (!identity) return std::move(identity).error();
    const Repo& repo = opened->opened.repo;
    // Both folders are needed because the git folder may lie outside the working tree, as in a
    // linked worktree.
    const stale_lock::Folders folders = stale_lock::folders_of(repo.root, repo.git_dir);
    auto lock = stale_lock::located(fs::path(opened->text), folders);
    if (!lock) {
        return Error::make(ErrorCode::InvalidParams,
                           "Ese archivo no es un archivo de bloqueo de Git de este repositorio.");
    }
    // The identity is handed over to be checked inside the exclusive section for this repository,
    // not before it, so the answer cannot go stale while entering. Capturing by reference is fine,
    // as the result is returned from this same call.
    return agent->exclusive(opened->opened.id, [&]() -> Result<json> {
        LV_TRY(stale_lock::remove_confirmed(*lock, *identity, folders, repo.git.own_runs.get(),
                                            repo.git.stale_locks));
        return ok();
    });
}

}  // namespace

void add_repo_methods(MethodTable& table) {
    table["repo.list"] = repo_list;
    table["repo.open"] = repo_open;
    table["repo.initCheck"] = repo_init_check;
    table["repo.init"] = repo_init;
    // The kind makes the server reserve the operation id on the reading thread, before the request
    // is queued or started, and run_method puts that reservation in scope around the handler.
    table["repo.clone"] = Method(repo_clone, Method::Kind::Cancellable);
    table["repo.forget"] = repo_forget;
    table["repo.status"] = repo_status;
    table["repo.removeLock"] = repo_remove_lock;
}

}  // namespace lumvane::host::handlers
