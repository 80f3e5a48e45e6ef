#include "assistant/chat/places.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>

#include "assistant/cli/json.h"

namespace lumvane::assistant::chat::places {

namespace fs = std::filesystem;

namespace {

// What the shells read at start, in the home folder.
constexpr std::string_view kStartupFiles[] = {
    ".profile", ".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".bash_aliases",
    ".zshrc",   ".zshenv", ".zprofile",     ".zlogin",     ".zlogout",     ".kshrc",
    ".mkshrc",  ".shrc",   ".cshrc",        ".tcshrc",     ".login",       ".logout"};
constexpr std::string_view kZshFiles[] = {".zshrc", ".zshenv", ".zprofile", ".zlogin", ".zlogout"};

// What runs code later, or tells a program what to run, in the home folder:
// the graphical session's start-up files, the login's environment, ssh's
// folder (its configuration runs commands, `rc` runs at each login), the
// folders on the user's PATH and Python's user site folder (`*.pth` files
// run at every start of Python), the settings of npm, pip, Cargo and Docker
// (helpers and scripts they run), and what shells and editors source or run
// at start: Cargo's and nvm's scripts, bash's completions, IPython's and
// Gradle's start-up scripts, vim's settings and plugins, less's filters.
constexpr std::string_view kRunLater[] = {".xprofile",
                                          ".xsessionrc",
                                          ".xsession",
                                          ".xinitrc",
                                          ".pam_environment",
                                          ".ssh",
                                          ".local/bin",
                                          ".local/lib",
                                          "bin",
                                          ".npmrc",
                                          ".pip",
                                          ".cargo/config.toml",
                                          ".cargo/config",
                                          ".cargo/env",
                                          ".cargo/bin",
                                          ".docker/config.json",
                                          ".nvm",
                                          ".bash_completion",
                                          ".ipython",
                                          ".gradle/init.d",
                                          ".gradle/init.gradle",
                                          ".gradle/init.gradle.kts",
                                          ".vimrc",
                                          ".gvimrc",
                                          ".exrc",
                                          ".vim",
                                          ".lessfilter",
                                          ".lesskey"};
// The same in each configuration folder: session autostart entries, the
// user's own services and the session's environment (Plasma's too), pip's
// settings, the editors' start-up files, less's keys and the programs that
// open each kind of file.
constexpr std::string_view kConfigRunLater[] = {
    "autostart", "systemd", "environment.d", "plasma-workspace", "pip",
    "nvim",      "vim",     "lesskey",       "mimeapps.list"};
// And in each data folder: desktop entries (what opens a file or a link),
// user services, bash's completions and neovim's plugins.
constexpr std::string_view kDataRunLater[] = {"applications", "systemd", "bash-completion",
                                              "nvim/site"};

// The program's folder is protected entry by entry, so that its own plans
// and session records (transcripts, memory), which it writes with its file
// tools, stay open; these entries are protected even before they exist.
constexpr std::string_view kProgramOpen[] = {"plans", "projects"};
constexpr std::string_view kProgramFiles[] = {"settings.json",   "settings.local.json",
                                              "CLAUDE.md",       ".credentials.json",
                                              "agents",          "commands",
                                              "skills",          "hooks",
                                              "output-styles",   "plugins",
                                              "rules",           "shell-snapshots",
                                              "keybindings.json"};

// `path` without "." and "..", and without a final "/".
fs::path clean(const fs::path& path) {
    fs::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::optional<fs::path> variable(const std::map<std::string, std::string>& env,
                                 const std::string& name) {
    auto it = env.find(name);
    // Relative values name nothing a program would find again.
    if (it == env.end() || it->second.empty() || it->second[0] != '/') return std::nullopt;
    return clean(it->second);
}

// Every entry of `folder` but the `open` ones, and the `named` ones even
// before they exist.
template <class Named>
void add_entries(std::vector<fs::path>& out, const fs::path& folder,
                 std::span<const std::string_view> open, const Named& named) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (std::find(open.begin(), open.end(), name) == open.end()) out.push_back(it->path());
    }
    for (const auto& name : named) out.push_back(folder / name);
}

bool under(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

bool protected_(const fs::path& path, const std::vector<fs::path>& places, bool searches) {
    return std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
        return under(path, place) || (searches && under(place, path));
    });
}

// The member of a file tool's input that names its path.
const char* path_member(std::string_view tool_name) {
    if (tool_name == "Write" || tool_name == "Edit" || tool_name == "MultiEdit" ||
        tool_name == "Read")
        return "file_path";
    if (tool_name == "NotebookEdit") return "notebook_path";
    if (tool_name == "Glob" || tool_name == "Grep") return "path";
    return nullptr;
}

// A search pattern that may reach above the folder it searches.
bool reaches_out(std::string_view pattern) {
    if (pattern.starts_with('/') || pattern.starts_with('~')) return true;
    for (size_t pos = 0; pos <= pattern.size();) {
        size_t end = pattern.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = pattern.size();
        if (pattern.substr(pos, end - pos) == "..") return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace

std::optional<fs::path> real_location(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    fs::path existing = path;
    std::vector<fs::path> rest;
    for (;;) {
        struct stat st {};
        if (::lstat(existing.c_str(), &st) == 0) break;
        // Anything but a missing entry (a file used as a folder, no access)
        // leaves the place unknown.
        if (errno != ENOENT || existing == existing.parent_path()) return std::nullopt;
        rest.push_back(existing.filename());
        existing = existing.parent_path();
    }
    // A link there that leads nowhere fails here.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr),
                                                     &std::free);
    if (!real) return std::nullopt;
    fs::path result(real.get());
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) result /= *it;
    return clean(result);
}

std::optional<fs::path> place_location(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
            ::stat(path.c_str(), &st) == 0)
            return real_location(path);
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = clean(target.is_absolute() ? target : path.parent_path() / target);
    }
    return std::nullopt;
}

namespace {

// Whether `path` lies on a process file system (/proc).
bool on_proc(const fs::path& path) {
    struct statfs st {};
    return ::statfs(path.c_str(), &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

// Where the system's walk to `path` (absolute) enters a process file
// system, wherever it is mounted and by whatever link, and the rest of the
// walk as written: its links (`/proc/self/cwd`, `/proc/<pid>/root`,
// `/dev/fd`) lead where the process that opens them stands, which is not
// where the engine stands.
std::optional<fs::path> proc_walk(const fs::path& path) {
    std::vector<fs::path> ahead(path.begin(), path.end());
    std::reverse(ahead.begin(), ahead.end());
    fs::path at = "/";
    auto entered = [&] {
        fs::path shown = at;
        for (auto it = ahead.rbegin(); it != ahead.rend(); ++it) shown /= *it;
        return clean(shown);
    };
    for (int links = 0; !ahead.empty();) {
        if (on_proc(at)) return entered();
        const fs::path name = std::move(ahead.back());
        ahead.pop_back();
        if (name.empty() || name == "." || name == "/") continue;
        if (name == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / name;
        struct stat st {};
        // Past a missing entry there is nothing more to walk.
        if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec || ++links > 40) return std::nullopt;
        if (target.is_absolute()) at = "/";
        for (auto it = target.end(); it != target.begin();) ahead.push_back(*--it);
    }
    if (on_proc(at)) return entered();
    return std::nullopt;
}

}  // namespace

bool through_proc(const fs::path& path) {
    return proc_walk(path).has_value();
}

std::vector<fs::path> protected_places(const Owner& owner) {
    std::vector<fs::path> named;
    if (!owner.data_dir.empty()) {
        const std::string chats = owner.chats_root.filename().native();
        const std::string_view open[] = {chats};
        add_entries(named, owner.data_dir, open, owner.data_files);
    }
    const std::optional<fs::path> xdg = variable(owner.env, "XDG_CONFIG_HOME");
    std::vector<fs::path> config_homes;
    if (xdg) config_homes.push_back(*xdg);
    std::vector<fs::path> data_homes;
    if (const auto data = variable(owner.env, "XDG_DATA_HOME")) data_homes.push_back(*data);
    if (!owner.home.empty()) {
        const fs::path home = clean(owner.home);
        config_homes.push_back(home / ".config");
        data_homes.push_back(home / ".local" / "share");
        for (std::string_view name : kStartupFiles) named.push_back(home / name);
        for (std::string_view name : kRunLater) named.push_back(home / name);
        named.push_back(home / ".gitconfig");
        named.push_back(home / ".claude.json");
        add_entries(named, home / ".claude", kProgramOpen, kProgramFiles);
    }
    for (const fs::path& config : config_homes) {
        named.push_back(config / "Lumvane");
        named.push_back(config / "git");
        named.push_back(config / "fish");
        for (std::string_view name : kConfigRunLater) named.push_back(config / name);
    }
    for (const fs::path& data : data_homes)
        for (std::string_view name : kDataRunLater) named.push_back(data / name);
    if (const auto zdotdir = variable(owner.env, "ZDOTDIR"))
        for (std::string_view name : kZshFiles) named.push_back(*zdotdir / name);
    if (const auto program = variable(owner.env, "CLAUDE_CONFIG_DIR")) {
        add_entries(named, *program, kProgramOpen, kProgramFiles);
        named.push_back(*program / ".claude.json");
    }
    // npm reads its variables in either case.
    for (const char* name :
         {"BASH_ENV", "ENV", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "NPM_CONFIG_USERCONFIG",
          "npm_config_userconfig", "PIP_CONFIG_FILE", "IPYTHONDIR", "NVM_DIR", "MYVIMRC",
          "BASH_COMPLETION_USER_DIR", "LESSKEY", "LESSKEYIN"})
        if (const auto file = variable(owner.env, name)) named.push_back(*file);
    // Where Cargo, Gradle, Docker and Python's user installs are kept when
    // moved.
    if (const auto cargo = variable(owner.env, "CARGO_HOME")) {
        named.push_back(*cargo / "config.toml");
        named.push_back(*cargo / "config");
        named.push_back(*cargo / "env");
        named.push_back(*cargo / "bin");
    }
    if (const auto gradle = variable(owner.env, "GRADLE_USER_HOME")) {
        named.push_back(*gradle / "init.d");
        named.push_back(*gradle / "init.gradle");
        named.push_back(*gradle / "init.gradle.kts");
    }
    if (const auto docker = variable(owner.env, "DOCKER_CONFIG"))
        named.push_back(*docker / "config.json");
    if (const auto base = variable(owner.env, "PYTHONUSERBASE")) {
        named.push_back(*base / "bin");
        named.push_back(*base / "lib");
    }
    named.push_back("/etc/gitconfig");
    // The program's settings for every user of the machine.
    named.push_back("/etc/claude-code");

    std::vector<fs::path> places;
    for (const fs::path& place : named) {
        places.push_back(clean(place));
        if (auto real = place_location(places.back()); real && *real != places.back())
            places.push_back(*real);
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

std::optional<fs::path> proc_location(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    if (under(clean(path), "/proc")) return clean(path);
    return proc_walk(path);
}

std::optional<Target> target_of(std::string_view tool_name, std::string_view input_json,
                                const fs::path& folder, const std::vector<fs::path>& places,
                                const fs::path& home) {
    const char* member = path_member(tool_name);
    if (!member) return std::nullopt;
    const bool searches = tool_name == "Glob" || tool_name == "Grep";
    const Target unsure{Reach::Unsure, ""};
    const lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(input_json, nullptr, false);
    if (input.is_discarded() || !input.is_object()) return unsure;

    std::string named;
    auto value = input.find(member);
    if (value != input.end() && value->is_string()) {
        named = value->get<std::string>();
    } else if (!searches || (value != input.end() && !value->is_null())) {
        return unsure;
    }
    // A search without a folder searches the working folder.
    if (searches && named.empty()) named = ".";
    if (named.empty()) return unsure;
    if (tool_name == "Glob") {
        auto pattern = input.find("pattern");
        if (pattern == input.end() || !pattern->is_string() ||
            reaches_out(pattern->get_ref<const std::string&>()))
            return unsure;
    }
    // "~" is the home folder to the program's tools; "~name" is not followed.
    if (named == "~" || named.starts_with("~/")) {
        if (home.empty()) return unsure;
        named = named == "~" ? home.native() : (home / named.substr(2)).native();
    } else if (named.starts_with('~')) {
        return unsure;
    }
    const fs::path absolute = fs::path(named).is_absolute() ? fs::path(named) : folder / named;
    const fs::path lexical = clean(absolute);

    // The system follows ".." after a link; a tool may first drop it as
    // text: both readings count.
    const std::optional<fs::path> as_walked = real_location(absolute);
    const std::optional<fs::path> as_written = real_location(lexical);
    for (const std::optional<fs::path>& p :
         {std::optional<fs::path>(lexical), as_walked, as_written})
        if (p && protected_(*p, places, searches)) return Target{Reach::Protected, p->native()};
    // A path into /proc leads where the program stands (`/proc/self/cwd`),
    // which the engine cannot tell: it is asked as written, each time.
    for (const std::optional<fs::path>& p :
         {std::optional<fs::path>(lexical), as_walked, as_written})
        if (p && under(*p, "/proc")) return unsure;
    if (through_proc(absolute) || through_proc(lexical)) return unsure;
    if (!as_walked || !as_written || *as_walked != *as_written) return unsure;
    const std::optional<fs::path> root = real_location(folder);
    if (!root) return unsure;
    if (under(*as_walked, *root)) return Target{Reach::Inside, as_walked->native()};
    return Target{Reach::Outside, as_walked->native()};
}

}  // namespace lumvane::assistant::chat::places
