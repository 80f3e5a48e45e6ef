#pragma once
// The repository's own git folders, which the assistant never writes into
// unasked: a file written there (a ref, the configuration, a hook) changes
// what git does, so such a write is asked every time, with the Git warning.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::git_folders {

// The git folder and the common git folder of the repository holding
// `folder` (a linked worktree's differ), found by walking up to its `.git`
// and with their links resolved; empty outside a repository.
std::vector<std::filesystem::path> of(const std::filesystem::path& folder);

// Whether `path` (absolute, or relative to `folder`) lies inside a folder
// named `.git` or inside one of `folders`, before or after its links are
// resolved.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder,
            const std::vector<std::filesystem::path>& folders);

// Whether a call of a file-writing tool (Write, Edit, MultiEdit,
// NotebookEdit), given its input as JSON text, writes inside the git folders
// of the repository holding `folder`.
bool file_tool_writes(std::string_view tool_name, std::string_view input_json,
                      const std::filesystem::path& folder);

// Where the git of a Bash call, given its input as JSON text, runs when that
// is not the top of the repository at `folder`, which is where each of the
// program's shell commands starts: a folder that `cd`, `-C`, `--git-dir` or
// `--work-tree` names, or `folder` itself when it holds no repository. The
// folders are made absolute against `folder` where they can be (not "~");
// several are joined with ", ". Nothing for other tools and for commands
// that run no git.
std::optional<std::string> git_elsewhere(std::string_view tool_name, std::string_view input_json,
                                         const std::filesystem::path& folder);

}  // namespace lumvane::assistant::chat::git_folders
