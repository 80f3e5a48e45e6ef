#pragma once
// The Git runner: every git run of the repository core goes through here, with
// fixed options and environment, reader threads, cancellation and time limits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/head_tail.h"
#include "base/process.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/git/stale_lock.h"
#include "core/github_account.h"

namespace lumvane::core {

using ProgressFn = std::function<void(const std::string&)>;

struct RunOptions {
    std::optional<std::chrono::milliseconds> timeout{};
    std::vector<int> ok_codes{};
    std::optional<CancelToken> cancel{};
    ProgressFn progress{};
    std::optional<GithubAccount> github{};
    bool network = false;
    // Written to git's standard input (a commit message of any length, which
    // would not fit on the command line); absent: the null device.
    std::optional<std::string> input{};
    // Standard output is kept up to this many bytes; once git writes more it
    // is stopped, and the run counts as successful with what was kept.
    std::optional<size_t> stdout_cap{};
    // The caller's own reading of a failed run's error (push's rejection
    // advice), told whether one of the repository's hooks made it fail.
    std::function<Error(Error, bool hook_failed)> reread_failure{};
    // Progress lines go out at most once in this long; the last one of a run
    // always goes, at its end.
    std::chrono::milliseconds progress_every{250};
};

struct Output {
    std::string stdout_bytes;
    // Standard error as it can be shown (base::displayable): its first and
    // last lines only when git (a remote, a hook) printed more than
    // kStderrKept, with an omission note where the rest stood.
    std::string stderr_text;
    int exit_code = 0;
    // A hook that this git ran (not a remote's) ended with a failure, or git's
    // trace cannot tell (missing, emptied, cut or over its limit): what stands
    // in git's forms on standard error may be a hook's.
    bool hook_failed = false;

    // Standard output as text, invalid sequences replaced, not trimmed.
    std::string text() const;
};

// What a run keeps of git's standard error: a remote or a hook may print
// without end, and what tells what happened is at its start and its end.
inline constexpr lumvane::base::HeadAndTail::Bounds kStderrKept{64 * 1024, 64 * 1024};

// The line that stands in a run's standard error for the bytes left out of
// it: "[… 49,8 MB omitidos …]".
std::string omission_note(size_t bytes);
bool is_omission_note(std::string_view line);

// Where the credential helper of a run with an account is configured: the
// public GitHub web address.
inline constexpr const char* kPublicGithubWeb = "https://github.com";
inline constexpr const char* kDefaultSshCommand = "ssh -o BatchMode=yes -o ConnectTimeout=20";

struct Git {
    std::filesystem::path path;
    std::string version;

    // The prepared command: fixed options first, then `args`.
    lumvane::base::SpawnSpec command(const std::filesystem::path& folder,
                                     const std::vector<std::string>& args) const;
    Result<Output> run_with(const std::filesystem::path& folder,
                            const std::vector<std::string>& args, const RunOptions& opts) const;
    Result<std::string> text(const std::filesystem::path& folder,
                             const std::vector<std::string>& args) const;
    // 2.38 or newer.
    bool at_least() const;

    // Set when the engine shuts down: every run of this git (and of its
    // copies) is refused or ended with its process group, like a cancel.
    std::optional<CancelToken> stop{};
    // How long git's pipes are still read after git exited: a process that a
    // hook left in the background may hold them open for ever.
    std::chrono::milliseconds drain{1500};
    // When a lock file that a killed git left behind may be removed.
    stale_lock::Policy stale_locks{};
    // The runs of this git (and of its copies) while they last.
    std::shared_ptr<stale_lock::OwnRuns> own_runs = std::make_shared<stale_lock::OwnRuns>();
};

bool version_at_least_2_38(std::string_view version);

// The variables no git run inherits from the engine's environment, as
// patterns of `lumvane::base::env_name_matches`: where the repository, its
// index and objects are, and what a calling git or shell set up for its own
// run (configuration, identity, editor, pager, traces). Started from a hook
// or a shell that exports them, the engine would otherwise read and write
// another repository. What users configure on purpose is kept: ssh,
// proxies, certificates, HOME and the global configuration's place.
const std::vector<std::string>& inherited_git_variables();

// How long a candidate may take to answer "--version" at start-up.
inline constexpr std::chrono::milliseconds kProbeLimit{10000};

// Runs `candidate` "--version" with the runner's environment and a time
// limit; the Git it names when it answers "git version …" with status 0.
std::optional<Git> probe(const std::filesystem::path& candidate,
                         std::chrono::milliseconds limit = kProbeLimit);

// The error of a failed run, chosen from git's English standard error: only
// git's own message lines count ("fatal:", "error:", "hint:", …), with the
// names it quotes and the run's folder taken out, so a path, a hook's output
// or a list of files never decides the kind; lines relayed from the remote
// ("remote: …") never count. When one of the repository's hooks failed, no
// line can be told from the hook's: the error is the plain GitFailed. The
// plain GitFailed quotes git's first "fatal:" or "error:" line, else the
// first line.
Error classify(std::string_view stderr_text, const std::vector<std::string>& args, bool network,
               const std::filesystem::path& folder = {}, bool hook_failed = false);

}  // namespace lumvane::core
