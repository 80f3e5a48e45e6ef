#pragma once
// What one git run is handed besides its arguments, in a folder of that run
// alone: made with mkdtemp (mode 0700) under the first of
// `private_run_parents()` with room for a socket's path, named
// "lumvane-git-<engine pid>-<run number>-XXXXXX" so that no later run ever
// takes the name, and removed with everything in it when the run ends. It
// may hold git's event trace ("trace") and, for a run with an account, the
// configuration ("config") whose credential helper asks the engine over the
// socket ("socket"). A process the run leaves behind (a hook's background
// job, git's own detached upkeep) that opens one of these paths later finds
// nothing there: its trace goes nowhere, its configuration has no helper.

#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/github_account.h"
#include "core/run_folder.h"
#include "credential_server.h"
#include "git_trace.h"

namespace lumvane::core {

class RunFiles {
  public:
    // A folder with a trace file when `trace`, and with the credential
    // configuration and its socket when `account` is given; `git` is the
    // program the helper runs. An error only when the credentials could not
    // be set up; a trace that could not be made is left out.
    static Result<RunFiles> create(bool trace, const std::optional<GithubAccount>& account,
                                   const std::filesystem::path& git);

    const TraceFile* trace() const { return trace_ ? &*trace_ : nullptr; }
    // The configuration to include ("-c include.path=…"), when there are credentials.
    std::optional<std::filesystem::path> config() const;

  private:
    explicit RunFiles(RunFolder folder) : folder_(std::move(folder)) {}
    // Declared first, so removed last.
    RunFolder folder_;
    std::optional<TraceFile> trace_;
    std::unique_ptr<CredentialServer> credentials_;
};

}  // namespace lumvane::core
