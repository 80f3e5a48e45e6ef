#include "core/git/staging.h"

#include "core/git/command.h"

namespace lumvane::core::staging {

namespace {

Result<Unit> done(Result<Output> run) {
    if (!run) return std::move(run).error();
    return Unit{};
}

}  // namespace

Result<Unit> add_all(const Repo& repo) {
    return done(repo.run({"add", "-A"}));
}

Result<Unit> add(const Repo& repo, const std::vector<std::string>& paths) {
    return done(repo.run_on_paths({"add"}, paths));
}

Result<Unit> unstage(const Repo& repo, const std::vector<std::string>& paths) {
    if (repo.head()) return done(repo.run_on_paths({"reset", "-q", "HEAD"}, paths));
    return done(repo.run_on_paths({"rm", "--cached", "-r", "-q"}, paths));
}

Result<Unit> forget(const Repo& repo, const std::string& path) {
    return done(repo.run({"rm", "-q", "--cached", "--", path}));
}

Result<Unit> remove(const Repo& repo, const std::string& path) {
    return done(repo.run({"rm", "-q", "-f", "--", path}));
}

Result<Unit> refresh(const Repo& repo) {
    RunOptions opts;
    opts.ok_codes = {1};
    return done(repo.run_with({"update-index", "-q", "--refresh"}, opts));
}

}  // namespace lumvane::core::staging
