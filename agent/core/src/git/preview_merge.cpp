// Merge and pull previews: the commits and files a merge brings, and whether
// it would conflict or overwrite uncommitted work.
#include <algorithm>

#include "base/text.h"
#include "core/git/branch.h"
#include "core/git/preview.h"
#include "core/git/status.h"
#include "fields.h"
#include "nul_paths.h"

namespace lumvane::core::preview {

namespace {

using lumvane::base::format;

// Short form for the many counts that go into the messages below.
std::string num(size_t n) {
    return std::to_string(n);
}

// Paths that git predicts to conflict, or nothing when this git cannot tell.
Result<std::optional<std::vector<std::string>>> predict_conflicts(const Repo& repo,
                                                                  const std::string& ours,
                                                                  const std::string& theirs) {
    // The unset optional means "unknown" and must stay distinct from an empty list, which means
    // that git predicts no conflict.
    if (!repo.git.at_least()) return std::optional<std::vector<std::string>>{};
    RunOptions opts;
    // merge-tree exits with 1 when the merge has conflicts. That is an answer here, not a failure,
    // so the code is let through and tested below.
    opts.ok_codes = {1};
    // NUL-separated, so a name with a quote or a line break is not quoted.
    auto run = repo.run_with(
        {"merge-tree", "--write-tree", "-z", "--name-only", "--no-messages", ours, theirs}, opts);
    if (!run) return std::move(run).error();
    std::vector<std::string> paths;
    if (run->exit_code == 1) {
        // The tree id, then the conflicted paths up to an empty piece.
        const std::string out = run->text();
        auto pieces = fields::split_at_most(out, '\0');
        // Starts at 1 to step over the tree id. For "<id>\0a.txt\0b.txt\0" the pieces are the id,
        // "a.txt", "b.txt" and an empty one, so two paths are kept.
        for (size_t i = 1; i < pieces.size() && !pieces[i].empty(); ++i) {
            paths.emplace_back(pieces[i]);
        }
    }
    return std::optional<std::vector<std::string>>{std::move(paths)};
}

// Changed files of the status that the merge would also change, then what
// git does not track (ignored files among them) where the merge writes.
Result<std::vector<std::string>> in_the_way(const Repo& repo, const RepoStatus& st,
                                            const std::vector<std::string>& listed) {
    std::vector<std::string> out;
    for (const auto& f : st.files) {
        if (std::find(listed.begin(), listed.end(), f.path) != listed.end()) out.push_back(f.path);
    }
    auto untracked = branch::untracked_in_the_way(repo, listed);
    if (!untracked) return std::move(untracked).error();
    for (auto& path : *untracked) {
        // A path that both sources report is kept once, because the caller shows the size of this
        // list as the number of files.
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    }
    return out;
}

// Reads the counts, conflicts and fast_forward, so it must run after merge has set them. Unset
// conflicts take the same low-risk branch as an empty list; the warning added by merge is what
// tells them apart.
void describe(Preview& p) {
    const std::string c = num(p.commit_count), f = num(p.file_count);
    if (p.conflicts && !p.conflicts->empty()) {
        p.risk = Risk::Medium;
        p.summary = format(
            "Se incorporarán {} commit(s) y cambiarán {} archivo(s). Habrá {} conflicto(s) que "
            "tendrás que resolver a mano.",
            {c, f, num(p.conflicts->size())});
        return;
    }
    p.risk = Risk::Low;
    p.summary = p.fast_forward
                    ? format(
                          "Se incorporarán {} commit(s) y cambiarán {} archivo(s). Avance "
                          "directo (fast-forward): sin conflictos posibles.",
                          {c, f})
                    : format(
                          "Se incorporarán {} commit(s) y cambiarán {} archivo(s). Se creará "
                          "un commit de fusión.",
                          {c, f});
}

}  // namespace

// Both sides are resolved to commits first and the later git runs use those ids, so the counts,
// files and token speak of the same two commits even if a branch moves meanwhile. A blocking
// reason does not end the work: the user still sees what the merge would bring.
Result<Preview> merge(const Repo& repo, const std::string& source) {
    auto theirs = repo.resolve(source);
    if (!theirs) return std::move(theirs).error();
    // With a detached HEAD there is no branch name, so the messages say "HEAD".
    std::string branch = repo.current_branch().value_or("HEAD");
    Preview p = Preview::create("merge", format("Vas a fusionar {} en {}", {source, branch}));
    auto ours = repo.head();
    if (!ours) {
        return Error::make(ErrorCode::InvalidParams, "Haz el primer commit antes de fusionar.");
    }
    auto st = status::status(repo);
    if (!st) return std::move(st).error();
    if (st->state != RepoState::Clean) {
        p.block("Hay otra operación en curso (fusión o rebase). Termínala o cancélala primero.");
    }
    // Also true when both sides are the same commit. Nothing would be written to the work tree, so
    // this token leaves its status out. No warning is added here, so verify may fall back to its
    // general message.
    if (is_ancestor(repo, *theirs, *ours)) {
        p.summary = format("{} ya incluye todos los cambios de {}. No hay nada que fusionar.",
                           {branch, source});
        p.risk = Risk::None;
        p.can_proceed = false;
        p.token = fnv({"merge", *ours, *theirs});
        return p;
    }
    // Two dots here, three in the diff below. If ours added B and theirs added C on top of A, the
    // log range gives C, and the diff compares A with C, so files changed only by B are not
    // listed.
    auto between = commits_between(repo, *ours + ".." + *theirs);
    if (!between) return std::move(between).error();
    std::tie(p.commit_count, p.commits) = std::move(*between);
    auto names = nul_paths(repo, {"diff", "--name-only", "-z", *ours + "..." + *theirs, "--"});
    if (!names) return std::move(names).error();
    p.set_files(*names);
    // The case of equal commits has already returned, so true here means that theirs is strictly
    // ahead and the branch can simply move forward.
    p.fast_forward = is_ancestor(repo, *ours, *theirs);

    // A fast-forward combines no diverging changes, so there is nothing to predict.
    if (!p.fast_forward) {
        auto predicted = predict_conflicts(repo, *ours, *theirs);
        if (!predicted) return std::move(predicted).error();
        p.conflicts = std::move(*predicted);
        if (!p.conflicts) {
            p.warnings.push_back(
                "Tu versión de Git no permite anticipar conflictos. Actualiza Git para obtener "
                "esta información.");
        }
    }
    // Needs p.files, so it comes after set_files.
    auto dirty = in_the_way(repo, *st, p.files);
    if (!dirty) return std::move(dirty).error();
    if (!dirty->empty()) {
        p.block(format(
            "Tienes cambios sin guardar en {} archivo(s) que la fusión modificaría (p. ej. «{}»). "
            "Haz commit o descártalos antes.",
            {num(dirty->size()), dirty->front()}));
    }
    describe(p);
    // The status is part of the token: a file that becomes changed, staged or untracked after the
    // preview makes verify ask for a new look.
    p.token = fnv({"merge", *ours, *theirs, porcelain(repo)});
    return p;
}

// Built on the merge preview of the upstream as the local repository knows it; nothing here
// fetches. The operation, title and token are then replaced.
Result<Preview> pull(const Repo& repo) {
    auto upstream = pull_upstream(repo);
    if (!upstream) return std::move(upstream).error();
    // Merge refuses a repository without commits too; testing here first gives the message that
    // speaks of downloading.
    if (!repo.head()) {
        return Error::make(ErrorCode::InvalidParams,
                           "Haz el primer commit antes de descargar cambios.");
    }
    auto p = merge(repo, *upstream);
    if (!p) return p;
    p->operation = "pull";
    p->title = format("Vas a descargar e integrar los cambios de {}", {*upstream});
    if (p->commit_count == 0) p->summary = "Ya tienes todos los cambios del remoto.";
    // Hashing the merge token again keeps all that it covers, while a token issued for a merge
    // does not pass for a pull.
    p->token = fnv({"pull", p->token});
    return p;
}

}  // namespace lumvane::core::preview
