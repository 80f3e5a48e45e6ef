// Branch deletion preview: is the branch's work kept anywhere else?
#include "base/text.h"
#include "core/git/preview.h"

namespace lumvane::core::preview {

using lumvane::base::format;

Result<Preview> branch_delete(const Repo& repo, const std::string& name) {
    auto tip = repo.resolve("refs/heads/" + name);
    if (!tip) return std::move(tip).error();
    Preview p = Preview::create("branch.delete", format("Vas a eliminar la rama {}", {name}));
    if (repo.current_branch() == name) {
        p.block("No puedes eliminar la rama en la que estás. Cámbiate a otra primero.");
    }
    // git reads "@{upstream}" only after a short branch name, not after "refs/heads/…".
    bool merged = is_ancestor(repo, *tip, "HEAD") || is_ancestor(repo, *tip, name + "@{upstream}");
    if (merged) {
        p.risk = Risk::Low;
        p.summary = format(
            "Todos los commits de {} ya están incluidos en otra rama. No se perderá trabajo.",
            {name});
    } else {
        // Commits reachable from this branch only: no other branch, no remote.
        const std::vector<std::string> only_here = {*tip, "--not", "--exclude=" + name,
                                                    "--branches", "--remotes"};
        auto count = count_commits(repo, only_here);
        if (!count) return std::move(count).error();
        auto commits = list_commits(repo, only_here);
        if (!commits) return std::move(commits).error();
        p.commit_count = *count;
        p.commits = std::move(*commits);
        p.risk = Risk::High;
        p.data_loss = *count > 0;
        p.summary = format(
            "{} tiene {} commit(s) que no están en ninguna otra rama. Si la eliminas, ese trabajo "
            "dejará de ser accesible.",
            {name, std::to_string(*count)});
    }
    p.token = fnv({"branch.delete", name, *tip, merged ? "true" : "false"});
    return p;
}

}  // namespace lumvane::core::preview
