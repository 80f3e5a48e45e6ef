// Methods: branch.list, branch.create, branch.checkout, branch.delete, branch.merge
#include "core/git/branch.h"
#include "base/text.h"
#include "core/git/merge.h"
#include "core/git/preview.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/git_steps.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

using lumvane::base::format;
using lumvane::core::Repo;

// Looks up the full ref path, so a tag or a remote branch with the same short name does not count.
// A failed lookup reads as "no such branch", whatever made it fail.
bool branch_exists(const Repo& repo, const std::string& name) {
    return static_cast<bool>(repo.resolve("refs/heads/" + name));
}

// Moves the working folder to the commit `target` by `step`, unless that
// would clear content git does not track.
template <class Step>
Result<json> switch_to(const Repo& repo, const std::string& target, Step step) {
    // Must come before `step`: a refusal returns from here and the step never runs. The check gets
    // a commit id while the step names the branch itself, which lets local and remote checkouts
    // share this.
    LV_TRY(lumvane::core::branch::check_switch(repo, target));
    return ok_or_error(step());
}

Result<json> list(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return to_json(lumvane::core::branch::list(opened->repo));
}

// Called by `create` inside the repository's lock, so the test for an existing name and the
// creation belong to the same exclusive section.
Result<json> create_branch(const Repo& repo, const json& params) {
    auto name = P::str(params, "name");
    if (!name) return std::move(name).error();
    std::optional<std::string> start_point = P::opt_str(params, "startPoint");
    bool checkout = P::boolean(params, "checkout", true);

    // Git could read a name like "-d" as an option, and " main" differs from its trimmed form, so
    // both are refused before `valid_name` is asked.
    if (name->empty() || name->starts_with("-") || lumvane::base::trim(*name) != *name) {
        return invalid(format("«{}» no es un nombre de rama válido.", {*name}));
    }
    if (!lumvane::core::branch::valid_name(repo, *name)) {
        return invalid(format(
            "«{}» no es un nombre de rama válido. Evita espacios, `..`, `~`, `^`, `:` y `\\`.",
            {*name}));
    }
    if (branch_exists(repo, *name)) {
        return invalid(format("Ya existe una rama llamada «{}».", {*name}));
    }
    // A repository without commits gives HEAD nothing to point at, so a new branch would have no
    // commit to start from.
    if (!repo.head()) return invalid("Haz el primer commit antes de crear ramas.");
    // A resolved id, never a branch name, so the new branch gets no upstream.
    std::string start = "HEAD";
    // With "startPoint" set to "origin/dev", `start` becomes the commit that name resolves to.
    // Without it, `start` stays "HEAD", which the check further down also uses as its sign that
    // the files will not change.
    if (start_point) {
        auto resolved = repo.resolve(*start_point);
        if (!resolved) return std::move(resolved).error();
        start = std::move(*resolved);
    }
    // Creating without switching leaves the working folder alone, so no check for untracked
    // content is needed.
    if (!checkout) {
        return ok_or_error(lumvane::core::branch::create(repo, *name, start));
    }
    if (start != "HEAD") LV_TRY(lumvane::core::branch::check_switch(repo, start));
    return ok_or_error(lumvane::core::branch::create_and_switch(repo, *name, start));
}

Result<json> create(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // The default has to stay equal to the one in `create_branch`. If they differed, a request
    // without "checkout" could move the working folder without passing this guard.
    if (P::boolean(params, "checkout", true)) LV_TRY(claude_free(agent, opened->repo));
    return agent->exclusive(opened->id, [&] { return create_branch(opened->repo, params); });
}

// Tries the name as a local branch first and as a remote one second, so a local branch called
// "origin/x" wins over the remote branch "origin/x".
Result<json> checkout_branch(const Repo& repo, const json& params) {
    auto name = P::str(params, "name");
    if (!name) return std::move(name).error();
    // Comes before the name is joined to a ref path or handed to a git step.
    LV_TRY(lumvane::core::security::validate_rev(*name));
    if (auto local = repo.resolve("refs/heads/" + *name)) {
        return switch_to(repo, *local,
                         [&] { return lumvane::core::branch::switch_to(repo, *name); });
    }
    auto remote = repo.resolve("refs/remotes/" + *name);
    if (!remote) {
        return Error::make(ErrorCode::NotFound, format("No existe la rama «{}».", {*name}));
    }
    // Cuts at the first slash only: "origin/feature/login" gives the local name "feature/login". A
    // name without a slash is kept whole.
    size_t slash = name->find('/');
    std::string local = slash == std::string::npos ? *name : name->substr(slash + 1);
    // The local branch may point at another commit than the remote one asked for, so the user is
    // told to pick it instead of being switched to it silently.
    if (branch_exists(repo, local)) {
        return invalid(format("Ya existe la rama local «{}». Cámbiate a ella.", {local}));
    }
    return switch_to(repo, *remote,
                     [&] { return lumvane::core::branch::switch_tracking(repo, local, *name); });
}

Result<json> checkout(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    LV_TRY(claude_free(agent, opened->repo));
    return agent->exclusive(opened->id, [&] { return checkout_branch(opened->repo, params); });
}

Result<json> delete_branch(const Repo& repo, const std::string& name, const json& params) {
    auto token = P::str(params, "previewToken");
    if (!token) return std::move(token).error();
    // The preview is computed again under the lock and the token is compared with that, not with
    // what the window last showed.
    LV_TRY(lumvane::core::preview::verify(*token, lumvane::core::preview::branch_delete(repo, name)));
    LV_TRY(lumvane::core::security::validate_rev(name));
    if (repo.current_branch() == name) {
        return invalid("No puedes eliminar la rama en la que estás. Cámbiate a otra primero.");
    }
    return ok_or_error(lumvane::core::branch::remove(repo, name));
}

Result<json> remove(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "name");
    if (!req) return std::move(req).error();
    return agent->exclusive(req->opened.id,
                            [&] { return delete_branch(req->opened.repo, req->text, params); });
}

Result<json> merge_source(const Repo& repo, const std::string& source, const json& params) {
    auto token = P::str(params, "previewToken");
    if (!token) return std::move(token).error();
    // As with deletion, the token has to match a preview computed at this moment, and the merge
    // follows under the same lock.
    LV_TRY(lumvane::core::preview::verify(*token, lumvane::core::preview::merge(repo, source)));
    return to_json(lumvane::core::branch::merge(repo, source));
}

Result<json> merge(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "source", true);
    if (!req) return std::move(req).error();
    return agent->exclusive(req->opened.id,
                            [&] { return merge_source(req->opened.repo, req->text, params); });
}

}  // namespace

// Each handler turns into a `Method` of kind Plain. Assigning through `[]` means that a later row
// with the same name would replace the earlier one.
void add_branch_methods(MethodTable& table) {
    table["branch.list"] = list;
    table["branch.create"] = create;
    table["branch.checkout"] = checkout;
    table["branch.delete"] = remove;
    table["branch.merge"] = merge;
}

}  // namespace lumvane::host::handlers
