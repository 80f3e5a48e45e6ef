// Creating, switching and deleting local branches.
#include "core/git/branch.h"

namespace lumvane::core::branch {

namespace {

// Drops the output of a successful run and passes a failure on unchanged.
Result<Unit> done(Result<Output> run) {
    if (!run) return std::move(run).error();
    return Unit{};
}

}  // namespace

// Git's own naming rules decide through the exit status. A run that fails for another reason also
// gives false.
bool valid_name(const Repo& repo, const std::string& name) {
    return static_cast<bool>(repo.run({"check-ref-format", "--branch", name}));
}

Result<Unit> create(const Repo& repo, const std::string& name, const std::string& start) {
    return done(repo.run({"branch", "--", name, start}));
}

Result<Unit> create_and_switch(const Repo& repo, const std::string& name,
                               const std::string& start) {
    // "switch" is missing from old gits: "checkout -b" does the same there.
    if (repo.run({"switch", "-c", name, start})) return Unit{};
    // Reached after any failure of "switch", so the error the caller sees is the one from
    // "checkout".
    return done(repo.run({"checkout", "-b", name, start, "--"}));
}

Result<Unit> switch_to(const Repo& repo, const std::string& name) {
    // The trailing "--" makes git read the name as a revision, even if a file has the same name.
    return done(repo.run({"checkout", name, "--"}));
}

Result<Unit> switch_tracking(const Repo& repo, const std::string& local,
                             const std::string& remote) {
    // The full ref path keeps a local branch called "origin/main" from being taken for the remote
    // one.
    return done(repo.run({"checkout", "--track", "-b", local, "refs/remotes/" + remote, "--"}));
}

// -D deletes the branch even when its commits are not merged anywhere.
Result<Unit> remove(const Repo& repo, const std::string& name) {
    return done(repo.run({"branch", "-D", "--", name}));
}

}  // namespace lumvane::core::branch
