// Methods: changes.stage, changes.unstage, changes.discard, commit.create
#include <algorithm>

#include "base/text.h"
#include "core/git/backup.h"
#include "core/git/committing.h"
#include "core/git/discard.h"
#include "core/git/identity.h"
#include "core/git/preview.h"
#include "core/git/staging.h"
#include "core/git/status.h"
#include "handlers/dispatch.h"
#include "handlers/git_steps.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

using lumvane::core::Repo;
namespace staging = lumvane::core::staging;

Result<std::vector<std::string>> checked_paths(const Repo& repo, const json& params) {
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    LV_TRY(lumvane::core::security::validate_paths(*paths));
    LV_TRY(lumvane::core::status::check_names(repo, *paths));
    return paths;
}

Result<json> stage_files(const Repo& repo, const json& params) {
    if (P::boolean(params, "all", false)) return ok_or_error(staging::add_all(repo));
    auto paths = checked_paths(repo, params);
    if (!paths) return std::move(paths).error();
    return ok_or_error(staging::add(repo, *paths));
}

Result<json> unstage_files(const Repo& repo, const json& params) {
    auto paths = checked_paths(repo, params);
    if (!paths) return std::move(paths).error();
    return ok_or_error(staging::unstage(repo, *paths));
}

// The repository of the request, then the body under its lock.
template <class Body>
Result<json> exclusive_on_repo(const AgentPtr& agent, const json& params, Body body) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return agent->exclusive(opened->id, [&] { return body(opened->repo, params); });
}

Result<json> stage(const AgentPtr& agent, const json& params, const std::string&) {
    return exclusive_on_repo(agent, params, stage_files);
}

Result<json> unstage(const AgentPtr& agent, const json& params, const std::string&) {
    return exclusive_on_repo(agent, params, unstage_files);
}

Result<json> discard_files(const AgentPtr& agent, const Repo& repo,
                           const std::vector<std::string>& paths, const std::string& token) {
    namespace discard = lumvane::core::discard;
    // One status read serves the token's check and the plan.
    auto listing = lumvane::core::status::listing(repo);
    if (!listing) return std::move(listing).error();
    LV_TRY(lumvane::core::preview::verify(token,
                                          lumvane::core::preview::discard(repo, paths, *listing)));
    auto plan = discard::plan(repo, paths, lumvane::core::status::read(*listing));
    if (!plan) return std::move(plan).error();
    namespace backup = lumvane::core::backup;
    // Everything the plan overwrites or deletes is copied first; a backup
    // that cannot be made (a full disk) stops the discard before it starts.
    auto saved = backup::save(agent->data_dir / "backups", repo.name(), backup::now_millis(), repo,
                              plan->touched(paths), plan->prepared);
    if (!saved) return std::move(saved).error();
    discard::Progress progress;
    auto applied = discard::apply(repo, *plan, &progress);
    const auto& folder = *saved;
    if (!applied) {
        // The copies are all the user has left of what went: say where.
        Error e = std::move(applied).error();
        if (!folder) return e;
        const std::string place = lumvane::base::lossy_utf8_path(*folder);
        std::string where = "Copia de seguridad: " + place;
        e.detail = e.detail && !e.detail->empty() ? *e.detail + "\n" + where : where;
        if (!progress.began) return e;
        // Stopped once git had begun to put files back: some may be
        // discarded already. A mere "cancelled" (which the window does not
        // even show) would hide that, as would git's own refusal.
        const bool changed = !backup::unchanged(repo, *folder, plan->touched(paths));
        if (!changed && e.code != ErrorCode::Cancelled) return e;
        e.detail = e.message + "\n" + *e.detail;
        e.message = lumvane::base::format(
            changed ? "El descarte se ha interrumpido cuando ya había descartado cambios. Están "
                      "en la copia de seguridad «{}»."
                    : "El descarte se ha interrumpido y puede que ya haya descartado cambios. "
                      "Están en la copia de seguridad «{}».",
            {place});
        if (e.code == ErrorCode::Cancelled) e.code = ErrorCode::GitFailed;
        return e;
    }
    return json{{"ok", true},
                {"backupPath", folder ? json(lumvane::base::lossy_utf8_path(*folder)) : json()}};
}

Result<json> discard(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    LV_TRY(claude_free(agent, opened->repo));
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    auto token = P::str(params, "previewToken");
    if (!token) return std::move(token).error();
    return agent->exclusive(opened->id,
                            [&] { return discard_files(agent, opened->repo, *paths, *token); });
}

// The checks run in this order, so the first failing one is what the user sees.
Result<json> commit_index(const Repo& repo, const json& params) {
    auto given = P::str(params, "message");
    if (!given) return std::move(given).error();
    std::string message(lumvane::base::trim(*given));
    if (message.empty()) return invalid("Escribe un mensaje que describa los cambios.");
    auto who = lumvane::core::commit::identity(repo.git, repo.root);
    if (!who.name || !who.email) {
        return invalid("Configura tu nombre y correo de Git en Ajustes antes de hacer commit.");
    }
    auto st = lumvane::core::status::status(repo);
    if (!st) return std::move(st).error();
    auto& files = st->files;
    if (std::any_of(files.begin(), files.end(), [](const auto& f) { return f.conflicted; })) {
        return Error::make(ErrorCode::Conflict, "Resuelve los conflictos antes de hacer commit.");
    }
    // A merge in progress may be committed with nothing staged beyond the merge itself.
    bool staged = std::any_of(files.begin(), files.end(), [](const auto& f) { return f.staged; });
    if (st->state != lumvane::core::RepoState::Merging && !staged) {
        return invalid("No hay cambios preparados. Selecciona los archivos que quieres incluir.");
    }
    LV_TRY(lumvane::core::commit::create(repo, message));
    return new_commit(repo);
}

Result<json> commit(const AgentPtr& agent, const json& params, const std::string&) {
    return exclusive_on_repo(agent, params, commit_index);
}

}  // namespace

void add_changes_methods(MethodTable& table) {
    table["changes.stage"] = stage;
    table["changes.unstage"] = unstage;
    table["changes.discard"] = discard;
    table["commit.create"] = commit;
}

}  // namespace lumvane::host::handlers
