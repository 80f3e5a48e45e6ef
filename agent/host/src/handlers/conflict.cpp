// Methods: conflict.list, conflict.versions, conflict.resolve, conflict.abort, conflict.complete
#include <algorithm>

#include "base/text.h"
#include "core/git/committing.h"
#include "core/git/conflict.h"
#include "core/git/files.h"
#include "core/git/staging.h"
#include "core/git/status.h"
#include "handlers/dispatch.h"
#include "handlers/encode.h"
#include "handlers/git_steps.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

namespace conflict = lumvane::core::conflict;
namespace files = lumvane::core::files;
namespace staging = lumvane::core::staging;
using lumvane::base::format;
using lumvane::core::Repo;
using lumvane::core::Unit;

constexpr const char* kBadResolution = "Resolución no válida (ours | theirs | content).";
constexpr const char* kNoMerge = "No hay ninguna fusión en curso.";
constexpr const char* kMarkersLeft =
    "El contenido aún tiene marcadores de conflicto (<<<<<<< / >>>>>>>).";
// Needs `format` to fill in the path. The text above it has no placeholder and is used as it
// stands.
constexpr const char* kFileMarkersLeft =
    "«{}» aún tiene marcadores de conflicto (<<<<<<< / >>>>>>>).";

Result<json> list(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    return to_json(conflict::list(opened->repo));
}

Result<json> versions(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "path");
    if (!req) return std::move(req).error();
    // Only reads, so it does not take the repository's lock; the same goes for `list`.
    return to_json(conflict::versions(req->opened.repo, req->text));
}

// Takes one side's index stage, or records the deletion when that side has none.
Result<json> take_stage(const Repo& repo, char stage, const std::string& path) {
    // In git's index, stage 2 of a conflicted path is our side and stage 3 is theirs. A side that
    // deleted the file has no entry there, so taking that side means removing the file.
    auto blob = conflict::stage_blob(repo, stage, path);
    if (!blob) return ok_or_error(staging::remove(repo, path));
    // A side that is a link stays a link: its bytes are where it points.
    LV_TRY(conflict::stage_is_link(repo, stage, path)
               ? files::link_inside(repo.root, path, *blob)
               : files::write_inside(repo.root, path, *blob));
    // Writing the file does not settle the conflict. Adding it replaces the conflict stages in the
    // index with a single entry, and that is what marks the path as resolved.
    return ok_or_error(staging::add(repo, {path}));
}

// Accepts the file as the user left it in the working folder, including the case where they
// deleted it.
Result<json> take_worktree(const Repo& repo, const std::string& path) {
    std::filesystem::path working = repo.root / path;
    std::error_code ec;
    // Does not follow links, so a link whose target is gone still counts as present and is not
    // mistaken for a deleted file. The error code keeps a missing path from throwing.
    auto entry = std::filesystem::symlink_status(working, ec);
    if (!std::filesystem::exists(entry)) return ok_or_error(staging::forget(repo, path));
    // A link is recorded as the link itself; its target is not the file's text.
    if (!std::filesystem::is_symlink(entry)) {
        auto bytes = files::read(working);
        if (!bytes) return std::move(bytes).error();
        // The lossy text serves only the search for markers. What gets staged is the file on disk,
        // so bytes that are not valid UTF-8 are not altered by this.
        if (conflict::with_markers(lumvane::base::lossy_utf8(*bytes))) {
            return invalid(format(kFileMarkersLeft, {path}));
        }
    }
    return ok_or_error(staging::add(repo, {path}));
}

// Runs under the lock taken by `resolve`. The path is validated before it is used on disk, and the
// kind of resolution then picks the way to settle it.
Result<json> resolve_file(const Repo& repo, const json& params,
                          const lumvane::core::Resolution& resolution) {
    auto path = P::str(params, "path");
    if (!path) return std::move(path).error();
    LV_TRY(lumvane::core::security::validate_rel_path(*path));
    LV_TRY(lumvane::core::status::check_names(repo, {*path}));
    auto conflicted = conflict::list(repo);
    if (!conflicted) return std::move(conflicted).error();
    // The list is read at this moment, so a file that was settled after the window drew it is
    // refused instead of being overwritten with one side.
    if (std::find(conflicted->begin(), conflicted->end(), *path) == conflicted->end()) {
        return conflict::not_conflicted(*path);
    }
    if (std::holds_alternative<lumvane::core::TakeOurs>(resolution)) {
        return take_stage(repo, '2', *path);
    }
    if (std::holds_alternative<lumvane::core::TakeTheirs>(resolution)) {
        return take_stage(repo, '3', *path);
    }
    if (const auto* given = std::get_if<lumvane::core::TakeContent>(&resolution)) {
        // Tested before the write, so refused content leaves the working file as it was.
        if (conflict::with_markers(given->content)) return invalid(kMarkersLeft);
        LV_TRY(files::write_inside(repo.root, *path, given->content));
        return ok_or_error(staging::add(repo, {*path}));
    }
    // Reached when the resolution is none of the three kinds above. An alternative added to
    // `Resolution` would also land here unless it gets its own branch.
    return take_worktree(repo, *path);
}

Result<json> resolve(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    LV_TRY(claude_free(agent, opened->repo));
    const json* given = P::member(params, "resolution");
    // A missing "resolution" is handed over as JSON null, so the parser decides on that case too.
    // Its own error is dropped in favour of the text that lists the accepted forms.
    auto resolution = conflict::read_resolution(given ? *given : json());
    if (!resolution) return invalid(kBadResolution);
    return agent->exclusive(opened->id,
                            [&] { return resolve_file(opened->repo, params, *resolution); });
}

// Accepts only the Merging state; `Unit` carries no value and is there so that `LV_TRY` can be
// used on the result.
Result<Unit> require_merge(const Repo& repo) {
    if (repo.state() != lumvane::core::RepoState::Merging) return invalid(kNoMerge);
    return Unit{};
}

Result<json> abort_merge(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    LV_TRY(claude_free(agent, opened->repo));
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        // Asked under the lock, because another request may have completed or aborted the merge
        // while this one waited.
        LV_TRY(require_merge(opened->repo));
        LV_TRY(conflict::abort_merge(opened->repo));
        return ok();
    });
}

Result<json> complete(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    const Repo& repo = opened->repo;
    return agent->exclusive(opened->id, [&]() -> Result<json> {
        LV_TRY(require_merge(repo));
        auto left = conflict::list(repo);
        if (!left) return std::move(left).error();
        // One unresolved file is enough to stop. With two left, the user reads "Quedan 2
        // archivo(s) con conflictos."
        if (!left->empty()) {
            return Error::make(ErrorCode::Conflict, format("Quedan {} archivo(s) con conflictos.",
                                                           {std::to_string(left->size())}));
        }
        LV_TRY(lumvane::core::commit::conclude_merge(repo));
        // Must follow the conclusion of the merge, since the reply describes the commit just made.
        return new_commit(repo);
    });
}

}  // namespace

// The `abort_merge` registered here is the handler above, not the function of the same name in
// `conflict`, which does the git work.
void add_conflict_methods(MethodTable& table) {
    table["conflict.list"] = list;
    table["conflict.versions"] = versions;
    table["conflict.resolve"] = resolve;
    table["conflict.abort"] = abort_merge;
    table["conflict.complete"] = complete;
}

}  // namespace lumvane::host::handlers
