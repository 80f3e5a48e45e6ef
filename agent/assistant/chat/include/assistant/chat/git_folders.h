#pragma once
// The repository's own git folders, which the assistant never writes into
// unasked: a file written there (a ref, the configuration, a hook) changes
// what git does, so such a write is asked every time, with the Git warning.

#include <filesystem>
#include <optional>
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

}  // namespace lumvane::assistant::chat::git_folders
