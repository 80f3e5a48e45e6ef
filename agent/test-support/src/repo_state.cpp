/*
 * Describes a repository's index and its working tree as plain text, so that a test can take both
 * before and after an operation and compare the strings. Each function can leave out a path that
 * is expected to change.
 */
#include "testing/repo_state.h"

#include <sys/stat.h>

#include <map>

#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

namespace fs = std::filesystem;

std::string index_entries(const fs::path& repo, const std::string& skip) {
    // With -z git ends entries in a zero byte and does not quote paths; -s puts mode, object id
    // and stage before the tab.
    const std::string listed = git_ok(repo, {"ls-files", "-s", "-z"});
    std::string out;
    size_t start = 0;
    while (start < listed.size()) {
        size_t end = listed.find('\0', start);
        if (end == std::string::npos) end = listed.size();
        std::string entry = listed.substr(start, end - start);
        start = end + 1;
        size_t tab = entry.find('\t');
        // Compares only the beginning of the path: "notes" leaves out notes/a.txt and also
        // notes2.txt.
        if (!skip.empty() && tab != std::string::npos &&
            entry.compare(tab + 1, skip.size(), skip) == 0) {
            continue;
        }
        out += entry + "\n";
    }
    return out;
}

std::string working_tree(const fs::path& repo, const std::string& skip) {
    // Sorted by path, because the order of a directory walk is not fixed.
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(repo).string();
        if (it->path().filename() == ".git" || (!skip.empty() && rel == skip)) {
            // Without this the walk would still enter the skipped folder and list its contents.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        // lstat does not follow links, so a link is described by its target even when that is
        // missing.
        if (::lstat(it->path().c_str(), &st) != 0) {
            seen[rel] = "unreadable";
        } else if (S_ISLNK(st.st_mode)) {
            seen[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            seen[rel] = "folder";
        } else {
            seen[rel] =
                std::string((st.st_mode & S_IXUSR) ? "exec " : "file ") + read_file(it->path());
        }
    }
    std::string out;
    for (const auto& [rel, what] : seen) out += rel + " " + what + "\n";
    return out;
}

}  // namespace lumvane::testing
