#pragma once
// Where a file tool's call reaches. An "always" answer for a file tool covers
// the chat's work tree only, judged by where a path really leads (links
// followed); a path outside it is asked each time, and the protected places
// (what the user's shell, Git, the assistant program, the app and the engine
// read at start) are never covered by any scope or mode.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::places {

// `path` (absolute) with the links of its longest existing beginning followed
// and the rest added as written, "." and ".." resolved; nothing when a link
// on the way leads nowhere or the beginning cannot be resolved.
std::optional<std::filesystem::path> real_location(const std::filesystem::path& path);

// Where `path` (absolute) really is, as `real_location`, and also through a
// link that leads nowhere yet (a start-up file kept in a folder of dotfiles
// not written yet), since the file written there takes that place.
std::optional<std::filesystem::path> place_location(std::filesystem::path path);

// Whether the system's walk to `path` (absolute) passes through a process
// file system, wherever it is mounted and by whatever link: its links
// (`/proc/self/cwd`, `/proc/<pid>/root`, `/dev/fd`) lead where the process
// that opens them stands, which is not where the engine stands.
bool through_proc(const std::filesystem::path& path);

// What the protected places are made from: the user's home folder and
// environment (XDG_CONFIG_HOME, XDG_DATA_HOME, ZDOTDIR, BASH_ENV, ENV,
// CLAUDE_CONFIG_DIR, GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM,
// NPM_CONFIG_USERCONFIG in either case, PIP_CONFIG_FILE, CARGO_HOME,
// GRADLE_USER_HOME, DOCKER_CONFIG, PYTHONUSERBASE, IPYTHONDIR, NVM_DIR,
// MYVIMRC, BASH_COMPLETION_USER_DIR, LESSKEY, LESSKEYIN), and the engine's
// data folder, whose chat workspaces are left open.
struct Owner {
    std::filesystem::path home;
    std::map<std::string, std::string> env;
    std::filesystem::path data_dir;
    std::filesystem::path chats_root;
    // Files of the data folder protected even before they exist.
    std::vector<std::string> data_files;
};

// The protected files and folders, absolute, each as named and, when links
// lead elsewhere, where it really is: the engine's data folder but for its
// chat workspaces, the app's settings folder, the program's settings (its
// folder but for its plans and session records, `~/.claude.json` and
// `/etc/claude-code`), the shells' and the graphical session's start-up
// files, Git's global and system configuration, and what runs code later
// (`~/.ssh`, the user's `bin` folders and Python's user site folder,
// autostart entries, desktop entries and user services, the settings of
// npm, pip, Cargo and Docker, and what shells, editors and interpreters
// source or run at start).
std::vector<std::filesystem::path> protected_places(const Owner& owner);

// Where the system's walk to `path` (absolute) enters a process file system
// (/proc), with the rest as written: a link there (`/proc/self/cwd`,
// `/proc/self/environ`) leads where the process that opens it stands, not
// where the engine does, so the path is told only as far as the walk goes
// into /proc. Nothing when the walk does not go there.
std::optional<std::filesystem::path> proc_location(const std::filesystem::path& path);

// Where a file tool's call reaches.
enum class Reach {
    Inside,     // the work tree
    Outside,    // somewhere else, known
    Unsure,     // a link that leads nowhere, a path that cannot be resolved…
    Protected,  // a protected place, whether inside the work tree or not
};

struct Target {
    Reach reach = Reach::Inside;
    // Where the path leads, links followed; with `Outside`, what a scope of
    // its own covers.
    std::string real_path;
};

// Where the call of `tool_name` (Write, Edit, MultiEdit, NotebookEdit, Read,
// Glob, Grep), given its input as JSON text, reaches from the work tree
// `folder`; "~" stands for `home`. Nothing for any other tool.
std::optional<Target> target_of(std::string_view tool_name, std::string_view input_json,
                                const std::filesystem::path& folder,
                                const std::vector<std::filesystem::path>& protected_places,
                                const std::filesystem::path& home);

}  // namespace lumvane::assistant::chat::places
