/*
 * Finds the folders where a repository keeps its git data and tells whether a path, a file tool's
 * call or a shell command touches them or runs git somewhere else. The walk up from a folder
 * yields the git folders, and the path test compares a resolved path with them. File tool calls go
 * through both steps, while Bash commands are split into the folders git would run in and compared
 * with the given folder. Input that does not parse gives no finding.
 */
#include "assistant/chat/git_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "assistant/chat/git_commands.h"
#include "assistant/cli/json.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace lumvane::assistant::chat::git_folders {

namespace fs = std::filesystem;

namespace {

// The start of a small regular file of the repository (`.git` as a file,
// `commondir`), read without following a link or waiting on a pipe.
std::optional<std::string> small_file(const fs::path& path) {
    constexpr size_t kCap = 4096;
    lumvane::base::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The type is checked on the open descriptor, so it holds for the very file that is read,
    // whatever happens to the path meanwhile.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text(kCap, '\0');
    size_t got = 0;
    while (got < kCap) {
        const ssize_t n = ::read(fd.get(), text.data() + got, kCap - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

std::string first_line(std::string_view text) {
    return std::string(lumvane::base::trim(text.substr(0, text.find('\n'))));
}

// Follows links in the part of the path that exists and keeps the rest, so a file yet to be
// created can be compared too.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : r;
}

bool has_git_component(const fs::path& path) {
    return std::any_of(path.begin(), path.end(),
                       [](const fs::path& part) { return part == ".git"; });
}

// Compares whole components, not characters: `/r/data2` is not under `/r/data`, while `/r/data`
// itself is.
bool under(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

}  // namespace

// Walks up from `folder` to the nearest `.git`, a folder or a file, and stops there even when the
// file turns out to be unreadable or malformed, giving an empty list.
std::vector<fs::path> of(const fs::path& folder) {
    std::error_code ec;
    for (fs::path dir = resolved(fs::absolute(folder, ec));; dir = dir.parent_path()) {
        const fs::path dot_git = dir / ".git";
        const fs::file_status status = fs::status(dot_git, ec);
        if (fs::is_directory(status)) return {resolved(dot_git)};
        if (fs::is_regular_file(status)) {
            // A linked worktree or a submodule: "gitdir: <folder>".
            const std::optional<std::string> text = small_file(dot_git);
            const std::string line = text ? first_line(*text) : std::string();
            if (!line.starts_with("gitdir:")) return {};
            // A relative `gitdir:` counts from the folder holding the `.git` file; an absolute one
            // replaces `dir` in the join.
            const fs::path git_dir = resolved(dir / first_line(line.substr(7)));
            std::vector<fs::path> folders = {git_dir};
            // A linked worktree shares most data with the main repository: with git folder
            // `/r/.git/worktrees/w` and `../..` in `commondir`, `/r/.git` is added as the second
            // folder.
            if (const auto common = small_file(git_dir / "commondir")) {
                const fs::path common_dir = resolved(git_dir / first_line(*common));
                if (common_dir != git_dir) folders.push_back(common_dir);
            }
            return folders;
        }
        // The root is its own parent, which ends the walk.
        if (dir == dir.parent_path()) return {};
    }
}

bool inside(const fs::path& path, const fs::path& folder, const std::vector<fs::path>& folders) {
    const fs::path absolute = path.is_absolute() ? path : folder / path;
    // Tested before links are resolved, since a `.git` that is itself a link would lose its name;
    // the second test catches links with other names that lead into a `.git`.
    if (has_git_component(absolute.lexically_normal())) return true;
    const fs::path real = resolved(absolute);
    if (has_git_component(real)) return true;
    // Needed for git folders not named `.git`, such as `/data/store` named by a `gitdir:` line.
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& f) { return under(real, f); });
}

std::optional<std::string> git_elsewhere(std::string_view tool_name, std::string_view input_json,
                                         const fs::path& folder) {
    if (tool_name != "Bash") return std::nullopt;
    const lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(input_json, nullptr, false);
    if (input.is_discarded()) return std::nullopt;
    const std::optional<std::string_view> command =
        lumvane::assistant::cli::json::text(input, "command");
    if (!command) return std::nullopt;
    // Without a trailing separator, so that "repo/." and "repo" compare equal.
    auto normal = [](const fs::path& p) {
        fs::path n = p.lexically_normal();
        return n.has_filename() || n == n.root_path() ? n : n.parent_path();
    };
    const fs::path top = normal(folder);
    std::error_code ec;
    // The link itself is looked at, so a dangling `.git` link counts as present.
    const bool repository = fs::symlink_status(top / ".git", ec).type() != fs::file_type::not_found;
    std::vector<std::string> places;
    for (const std::string& written : git_commands::run_folders(*command)) {
        // The home folder and the previous one are the shell's to know.
        const bool known = !written.starts_with('~') && written != "-";
        // An absolute `written` replaces `top` in the join; `sub/..` normalizes back to `top`.
        const fs::path place = known ? normal(top / written) : fs::path(written);
        // Without a `.git` in `top`, git would search the parent folders, so even `top` is then
        // reported. Subfolders are reported in either case: `cd sub && git status` gives
        // `<top>/sub`.
        if (repository && place == top) continue;
        if (std::find(places.begin(), places.end(), place.string()) == places.end())
            places.push_back(place.string());
    }
    if (places.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& p : places) joined += (joined.empty() ? "" : ", ") + p;
    return joined;
}

bool file_tool_writes(std::string_view tool_name, std::string_view input_json,
                      const fs::path& folder) {
    const char* member = nullptr;
    if (tool_name == "Write" || tool_name == "Edit" || tool_name == "MultiEdit")
        member = "file_path";
    else if (tool_name == "NotebookEdit")
        member = "notebook_path";
    else
        return false;
    const lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(input_json, nullptr, false);
    if (input.is_discarded()) return false;
    const std::optional<std::string_view> path = lumvane::assistant::cli::json::text(input, member);
    if (!path || path->empty()) return false;
    return inside(fs::path(std::string(*path)), folder, of(folder));
}

}  // namespace lumvane::assistant::chat::git_folders
