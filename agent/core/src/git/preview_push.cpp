// Push preview: what would be sent, and whether the remote is ahead. Advisory:
// its token covers only the local branch.
#include "base/text.h"
#include "core/git/preview.h"

namespace lumvane::core::preview {

using lumvane::base::format;

// Compares the local branch with its remote-tracking branch and contacts no remote, so the figures
// are as recent as the last update of that reference.
Result<Preview> push(const Repo& repo) {
    auto branch = repo.current_branch();
    if (!branch) {
        return Error::make(ErrorCode::InvalidParams, "No estás en ninguna rama (HEAD separado).");
    }
    auto head = repo.head();
    if (!head) return Error::make(ErrorCode::InvalidParams, "No hay commits que subir.");
    Preview p = Preview::create("push", format("Vas a subir la rama {}", {*branch}));
    // Left unset so that the JSON shows null: a push predicts no conflicts.
    p.conflicts.reset();

    if (auto upstream = upstream_of_head(repo)) {
        auto outgoing = commits_between(repo, *upstream + ".." + *head);
        if (!outgoing) return std::move(outgoing).error();
        std::tie(p.commit_count, p.commits) = std::move(*outgoing);
        // The same range turned around. With two local commits and one remote commit since the
        // branches parted, commit_count is 2 and incoming is 1, which blocks the push.
        auto incoming = count_commits(repo, {*head + ".." + *upstream});
        if (!incoming) return std::move(incoming).error();
        if (*incoming > 0) {
            p.block(
                format("El remoto tiene {} commit(s) que no tienes. Descárgalos (Pull) antes "
                       "de subir.",
                       {std::to_string(*incoming)}));
        }
        if (p.commit_count > 0) {
            p.summary = format("Se subirán {} commit(s) a {}.",
                               {std::to_string(p.commit_count), *upstream});
        } else {
            // Stops the push without adding a warning; the summary carries the explanation.
            p.can_proceed = false;
            p.summary = "No hay commits nuevos que subir.";
        }
    } else {
        // First publication: what no remote-tracking branch has yet.
        const std::vector<std::string> unpublished = {*head, "--not", "--remotes"};
        // The count is uncapped and the list is not, so the summary takes its number from the
        // count.
        auto count = count_commits(repo, unpublished);
        if (!count) return std::move(count).error();
        p.commit_count = *count;
        auto commits = list_commits(repo, unpublished);
        if (!commits) return std::move(commits).error();
        p.commits = std::move(*commits);
        p.summary = format(
            "La rama {} se publicará por primera vez en el remoto con {} commit(s) nuevo(s).",
            {*branch, std::to_string(p.commit_count)});
    }
    p.risk = Risk::Low;
    // A moved upstream does not make this token stale, but verify still reads can_proceed from the
    // fresh preview, so newly known incoming commits stop the push.
    p.token = fnv({"push", *branch, *head});
    return p;
}

}  // namespace lumvane::core::preview
