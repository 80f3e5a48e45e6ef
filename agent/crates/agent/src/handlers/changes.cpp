// Methods: changes.stage, changes.unstage, changes.discard, commit.create
#include "base/text.h"
#include "core/backup.h"
#include "core/discard.h"
#include "core/preview.h"
#include "handlers/dispatch.h"
#include "handlers/git_steps.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane_agent::handlers {

namespace {

using lumvane_core::Repo;

// Reads "paths" and gives it back only once validate_paths has accepted it; the first check that
// fails decides the error, so stage and unstage build no git command from a refused list.
Result<std::vector<std::string>> checked_paths(const json& params) {
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    LV_TRY(lumvane_core::security::validate_paths(*paths));
    return paths;
}

// The "--" ends git's options, so a file whose name starts with a dash is still taken as a path:
// {"add"} with the path "-A" becomes add -- -A, which stages that one file and not the whole tree.
std::vector<std::string> then_paths(std::vector<std::string> args,
                                    const std::vector<std::string>& paths) {
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// With "all" true the paths are never read, so such a request may leave "paths" out.
Result<json> stage_files(const Repo& repo, const json& params) {
    if (P::boolean(params, "all", false)) return run_ok(repo, {"add", "-A"});
    auto paths = checked_paths(params);
    if (!paths) return std::move(paths).error();
    return run_ok(repo, then_paths({"add"}, *paths));
}

// Both commands change only the index; the files in the working tree keep their content.
Result<json> unstage_files(const Repo& repo, const json& params) {
    auto paths = checked_paths(params);
    if (!paths) return std::move(paths).error();
    if (repo.head()) return run_ok(repo, then_paths({"reset", "-q", "HEAD"}, *paths));
    // Without a commit there is nothing to reset to: the entries are dropped.
    return run_ok(repo, then_paths({"rm", "--cached", "-r", "-q"}, *paths));
}

// R, then the body under the repository's lock.
template <class Body>
Result<json> exclusive_on_repo(const AgentPtr& agent, const json& params, Body body) {
    // The repository is opened before the lock is taken because the lock is chosen by the opened
    // id.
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

// The order of the steps protects the user's work: the preview is built again and compared with
// the token, then the files are saved, and only then does apply run. A failure at any earlier step
// returns before apply is reached.
Result<json> discard_files(const AgentPtr& agent, const Repo& repo,
                           const std::vector<std::string>& paths, const std::string& token) {
    // Built here, under the lock that the caller holds, and not from anything the request brought,
    // so the token is checked against the repository as it is now.
    auto fresh = lumvane_core::preview::discard(repo, paths);
    if (!fresh) return std::move(fresh).error();
    LV_TRY(lumvane_core::preview::verify(token, *fresh));
    auto saved = lumvane_core::backup::save(agent->data_dir / "backups", repo.name(),
                                            lumvane_core::backup::now_millis(), repo.root, paths);
    if (!saved) return std::move(saved).error();
    LV_TRY(lumvane_core::discard::apply(repo, paths));
    // save can succeed and still give no path; "backupPath" is then null.
    return json{{"ok", true},
                {"backupPath",
                 *saved ? json(lumvane::base::lossy_utf8_path(**saved)) : json()}};
}

// The chat guard comes before the parameters, so a refusal by it is reported even when "paths" or
// "previewToken" is missing too. Both parameters are read before the lock, so a request without
// them does not queue for it.
Result<json> discard(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    LV_TRY(claude_libre(agent, opened->repo));
    auto paths = P::strings(params, "paths");
    if (!paths) return std::move(paths).error();
    auto token = P::str(params, "previewToken");
    if (!token) return std::move(token).error();
    return agent->exclusive(opened->id,
                            [&] { return discard_files(agent, opened->repo, *paths, *token); });
}

}  // namespace

void add_changes_methods(MethodTable& table) {
    table["changes.stage"] = stage;
    table["changes.unstage"] = unstage;
    table["changes.discard"] = discard;
}

}  // namespace lumvane_agent::handlers
