#pragma once
// A private working folder for one child run: made with mkdtemp (mode 0700,
// a name nobody can guess in advance) and removed with all its contents.
// Removal never follows a symbolic link: a link inside is removed itself.
// While it lives, the folder is locked (flock, on a descriptor of the folder
// that no child inherits): the lock, never a process id, tells another
// engine's start-up that it is still in use.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "core/error.h"

namespace lumvane::core {

class RunFolder {
  public:
    // `parent` (made when missing) joined with `prefix` and six random characters.
    static Result<RunFolder> create(const std::filesystem::path& parent, const std::string& prefix);

    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&& other) = delete;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();

    const std::filesystem::path& path() const { return path_; }
    // Removes the folder now; later calls do nothing. Failures are ignored.
    void remove();

  private:
    RunFolder(std::filesystem::path path, lumvane::base::UniqueFd lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}
    std::filesystem::path path_;
    lumvane::base::UniqueFd lock_;
};

// Makes `folder` and each missing folder above it with mode 0700 (whatever
// the umask), so that what the engine keeps there is its user's alone.
// Folders that exist already are left as they are.
Result<Unit> create_private_folders(const std::filesystem::path& folder);
// The same, failing with the system's error.
lumvane::base::Expected<Unit, std::error_code> make_private_folders(
    const std::filesystem::path& folder);

// Removes `path` and everything below it without following symbolic links;
// false when something stayed.
bool remove_tree(const std::filesystem::path& path);

// Removes, from `parent`, the run folders of this user that an engine killed
// before it could remove them left behind: git's and the one-shot
// assistant's run folders ("lumvane-git-<pid>-…", "lumvane-ai-<pid>-…") and
// git's credential folders of earlier versions ("lumvane-git-XXXXXX", which
// may hold a token), each only when its lock can be taken: no engine, in
// this PID namespace or another, holds it any more.
void remove_abandoned_run_folders(const std::filesystem::path& parent);

// Where the engine makes the private folders of its own git runs, first
// choice first: $XDG_RUNTIME_DIR, memory-backed and this user's alone, when
// it names a folder (not a link) of this user's that nobody else may enter;
// then the temporary folder ($TMPDIR), where each run folder is private all
// the same (mkdtemp, 0700); then /tmp when $TMPDIR names another folder (a
// run whose socket's path would not fit under $TMPDIR goes there), if it is
// root's and others cannot rename what is in it.
std::vector<std::filesystem::path> private_run_parents();

}  // namespace lumvane::core
