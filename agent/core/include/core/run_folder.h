#pragma once
// A private working folder for one child run: made with mkdtemp (mode 0700,
// a name nobody can guess in advance) and removed with all its contents.
// Removal never follows a symbolic link: a link inside is removed itself.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
    explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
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
// before it could remove them left behind: git's credential folders of
// earlier versions ("lumvane-git-XXXXXX", which may hold a token), and git's
// and one-shot assistant's run folders ("lumvane-git-<pid>-…",
// "lumvane-ai-<pid>-…") whose engine is gone.
void remove_abandoned_run_folders(const std::filesystem::path& parent);

// Where the engine makes the private folders of its own git runs, first
// choice first: $XDG_RUNTIME_DIR, memory-backed and this user's alone, when
// it names a folder (not a link) of this user's that nobody else may enter;
// then the system's temporary folder, where each run folder is private all
// the same (mkdtemp, 0700).
std::vector<std::filesystem::path> private_run_parents();

}  // namespace lumvane::core
