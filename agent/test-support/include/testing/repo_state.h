#pragma once
// What a repository holds, as text to compare: its index and its working tree.

#include <filesystem>
#include <string>

namespace lumvane::testing {

// Every index entry, "mode object stage\tpath" a line, but those whose path
// starts with `skip` (when given).
std::string index_entries(const std::filesystem::path& repo, const std::string& skip = {});

// Every file, link and folder of the working tree but .git folders (a nested
// repository's too) and `skip` (a top-level name, when given), sorted: "path folder", "path link
// target", "path file content" or "path exec content" a line.
std::string working_tree(const std::filesystem::path& repo, const std::string& skip = {});

}  // namespace lumvane::testing
