#pragma once
// Read-only requests run their git work at once when the registered folder
// is a repository found before and unchanged since. Otherwise they start it in
// that folder while the repository lookup (guard R) opens it, so that the two
// git runs overlap. The early result counts only when the opened repository
// is that very folder with its ".git" folder; the lookup's failures, and then
// the parameters', still come first.

#include <filesystem>
#include <future>
#include <optional>
#include <type_traits>

#include "core/git/repo.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

// `work`: a Result (of json or of a Reply) of (const lumvane_core::Repo&),
// reading only. It is not started while `param_error` holds a failure, which
// is then the answer unless the lookup fails first.
template <class Work>
auto read_with_repo(const AgentPtr& agent, const json& params,
                    const std::optional<Error>& param_error, const Work& work)
    -> std::invoke_result_t<const Work&, const lumvane::core::Repo&> {
    using Answer = std::invoke_result_t<const Work&, const lumvane::core::Repo&>;
    std::optional<std::future<Answer>> early;
    lumvane::core::Repo guess;
    auto id = P::str(params, "repositoryId");
    auto git = agent->git();
    if (id && git && !param_error) {
        auto stored = agent->with_store([&](lumvane::core::Store& s) { return s.path_of(*id); });
        if (stored && *stored) {
            std::filesystem::path folder(**stored);
            if (auto known = agent->opened_repos.known(*git, folder)) return work(*known);
            guess = lumvane::core::Repo{*git, folder, folder / ".git"};
            early = std::async(std::launch::async, [&work, &guess] { return work(guess); });
        }
    }
    auto opened = open_repo(agent, params);
    if (early && opened && opened->repo.root == guess.root &&
        opened->repo.git_dir == guess.git_dir) {
        return early->get();
    }
    if (early) early->wait();
    if (!opened) return std::move(opened).error();
    if (param_error) return *param_error;
    return work(opened->repo);
}

}  // namespace lumvane::host::handlers
