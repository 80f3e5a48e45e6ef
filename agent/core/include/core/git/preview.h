#pragma once
// Previews of risky operations: what will happen, and a token of the state
// they were computed from, so a confirmation runs only on that same state.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/git/history.h"
#include "core/git/repo.h"
#include "core/git/status.h"

namespace lumvane::core {

enum class Risk { None, Low, Medium, High };
void to_json(lumvane::base::json& j, Risk r);

// Lists sent to the app are cut here; their counts stay exact.
inline constexpr size_t kPreviewListCap = 200;

struct Preview {
    std::string operation;
    std::string title;
    std::string summary;
    Risk risk = Risk::Low;
    bool data_loss = false;
    bool can_proceed = true;
    size_t commit_count = 0;
    std::vector<Commit> commits;
    size_t file_count = 0;
    std::vector<std::string> files;
    // Nothing when conflicts cannot be predicted.
    std::optional<std::vector<std::string>> conflicts = std::vector<std::string>{};
    bool fast_forward = false;
    std::vector<std::string> warnings;
    std::string token;

    static Preview create(std::string operation, std::string title);
    // Forbids the operation and says why.
    void block(std::string reason);
    void set_files(const std::vector<std::string>& all);
};
void to_json(lumvane::base::json& j, const Preview& p);

namespace preview {

// 64-bit FNV-1a over each text followed by 0x1F, as 16 lower-case hex digits.
std::string fnv(const std::vector<std::string>& texts);
// The porcelain v2 status text, or empty text when git fails.
std::string porcelain(const Repo& repo);
// The full count and the first 200 commits of a revision range.
Result<std::pair<size_t, std::vector<Commit>>> commits_between(const Repo& repo,
                                                               const std::string& range);

Result<Preview> merge(const Repo& repo, const std::string& source);
Result<Preview> pull(const Repo& repo);
Result<Preview> push(const Repo& repo);
Result<Preview> branch_delete(const Repo& repo, const std::string& name);
Result<Preview> discard(const Repo& repo, const std::vector<std::string>& paths);
// The same preview from a status listing already read (a discard reads one for
// both its check of the token and its plan).
Result<Preview> discard(const Repo& repo, const std::vector<std::string>& paths,
                        const status::Listing& listing);

// Succeeds only when `token` matches the fresh preview and it may proceed.
Result<Unit> verify(const std::string& token, const Preview& fresh);
// The same, or the error of computing the fresh preview.
Result<Unit> verify(const std::string& token, const Result<Preview>& fresh);

// Shared by the previews: "rev-list --count" and "log" over the given revisions.
Result<size_t> count_commits(const Repo& repo, const std::vector<std::string>& revs);
Result<std::vector<Commit>> list_commits(const Repo& repo, const std::vector<std::string>& revs);
// Whether `ancestor` is an ancestor of `of`; a failed run only means no.
bool is_ancestor(const Repo& repo, const std::string& ancestor, const std::string& of);
// The current branch's upstream ("origin/main"), or nothing.
std::optional<std::string> upstream_of_head(const Repo& repo);
// The same for a pull, which needs one: NO_UPSTREAM when there is none.
Result<std::string> pull_upstream(const Repo& repo);

}  // namespace preview
}  // namespace lumvane::core
