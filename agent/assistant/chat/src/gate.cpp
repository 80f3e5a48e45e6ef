#include "assistant/chat/gate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "assistant/chat/bash_paths.h"
#include "assistant/chat/link_reads.h"
#include "assistant/chat/places.h"

namespace lumvane::assistant::chat::gate {

namespace fs = std::filesystem;
using lumvane::assistant::cli::Json;

namespace {

bool name_char(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool word_end(char c) {
    return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos;
}

// Whether the shell would put a value the engine cannot tell into the
// command: a parameter, a command or arithmetic substitution, `$'…'`, a
// `~name` (or `~+`, `~-`), or an extended pattern (`@(…)`, `**`). Quotes are
// honoured: nothing inside single quotes expands. The home folder's own
// spellings count too: the program asks about them anyway.
bool expands(std::string_view command) {
    bool in_double = false;
    bool word_start = true;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        const char next = i + 1 < command.size() ? command[i + 1] : '\0';
        const bool at_start = word_start;
        word_start = false;
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '\'' && !in_double) {
            const size_t end = command.find('\'', i + 1);
            if (end == std::string_view::npos) return true;
            i = end;
            continue;
        }
        if (c == '"') {
            in_double = !in_double;
            continue;
        }
        if (c == '`') return true;
        // Outside double quotes `$'…'` and `$"…"` are quotes whose text the
        // engine does not read.
        const std::string_view after = in_double ? "{(@*#?$!-" : "{(@*#?$!-'\"";
        if (c == '$' && (name_char(next) || after.find(next) != std::string_view::npos))
            return true;
        if (in_double) continue;
        if (c == '~' && at_start && next != '/' && next != '\0' && !word_end(next) && next != ':')
            return true;
        if (std::string_view("@!+*?").find(c) != std::string_view::npos && next == '(') return true;
        // With `globstar`, which a user's shell may set, `**` reaches any
        // depth.
        if (c == '*' && next == '*') return true;
        // A word starts after a blank or separator, and so does an
        // assignment's value or a part of a PATH-like list, where `~` expands.
        word_start = word_end(c) || c == '=' || c == ':';
    }
    return in_double;
}

// Options that make a program read the names of the files it reads from
// a file or its input, which the engine never sees. GNU programs take any
// unambiguous beginning of a long option.
bool names_from_a_file(std::string_view word) {
    if (!word.starts_with("--")) return false;
    const std::string_view name = word.substr(0, word.find('='));
    return name.size() > 2 && (std::string_view("--files0-from").starts_with(name) ||
                               std::string_view("--files-from").starts_with(name));
}

// Words that put the program later on: the shell's own (`!`, `if`, `do`,
// `{`…) and programs that run the one their later words name, whose own
// options are not read here: every later word may be that program.
constexpr std::string_view kWrappers[] = {
    "!",     "{",      "if",      "then",    "else",    "elif",   "while",    "until",
    "do",    "time",   "coproc",  "timeout", "nice",    "ionice", "nohup",    "setsid",
    "flock", "stdbuf", "command", "exec",    "builtin", "env",    "sudo",     "doas",
    "watch", "strace", "ltrace",  "chrt",    "taskset", "chroot", "unbuffer", "busybox"};

bool wrapper(std::string_view program) {
    return std::find(std::begin(kWrappers), std::end(kWrappers), program) != std::end(kWrappers);
}

bool assignment(std::string_view word) {
    const size_t eq = word.find('=');
    return eq != 0 && eq != std::string_view::npos &&
           std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), name_char);
}

// diff's one-letter options that take the next word as their value.
constexpr std::string_view kDiffValued = "CDFILSUWXx";

// Whether `diff` with `arguments` may compare folders, which it walks
// following the links it meets: any operand that is not a file seen from
// the work tree (a folder, a missing name, one only a `cd` before would
// find).
bool diff_reads_folders(const std::vector<std::string>& arguments, const fs::path& folder) {
    bool options = true;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.starts_with("--")) {
            const size_t eq = a.find('=');
            const std::string_view name = a.substr(0, eq);
            if (eq == std::string_view::npos || (name != "--from-file" && name != "--to-file"))
                continue;
            a = a.substr(eq + 1);
        } else if (options && a.size() > 1 && a[0] == '-') {
            if (kDiffValued.find(a.back()) != std::string_view::npos &&
                a.find_first_of(kDiffValued) == a.size() - 1)
                ++i;
            continue;
        }
        if (a == "-") continue;
        const fs::path path = fs::path(a).is_absolute() ? fs::path(a) : folder / a;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return true;
    }
    return false;
}

// Whether the `cd` or `pushd` at `at` goes to a folder the engine sees: one
// named, existing from the work tree (one outside it is a path that leads
// out). Without a folder, `-`, `popd` or a name only `CDPATH` or an earlier
// `cd` would find, later relative paths are read from a folder the engine
// does not know.
bool goes_to_a_folder_seen(const std::vector<std::string>& words, size_t at,
                           const fs::path& folder) {
    if (fs::path(words[at]).filename() == "popd") return false;
    for (size_t i = at + 1; i < words.size(); ++i) {
        if (words[i].starts_with('-') && words[i] != "-" && words[i] != "--") continue;
        if (words[i] == "--") continue;
        if (words[i] == "-") return false;
        const fs::path to(words[i]);
        std::error_code ec;
        return to.is_absolute() || words[i].starts_with('~') || fs::is_directory(folder / to, ec);
    }
    return false;
}

// Whether the simple command `words` reads what the engine does not see:
// names from a file or its input (`xargs`, `--files0-from`), or the targets
// of the links its program meets below a folder. Its program is its first
// word but assignments, or, behind a wrapper, any later word. `git` reads
// links as links.
bool reads_unseen(const std::vector<std::string>& words, const fs::path& folder) {
    if (std::any_of(words.begin(), words.end(),
                    [](const std::string& w) { return names_from_a_file(w); }))
        return true;
    size_t first = 0;
    while (first < words.size() && assignment(words[first])) ++first;
    if (first == words.size()) return false;
    const bool wrapped = wrapper(fs::path(words[first]).filename().native());
    for (size_t i = first; i < words.size() && (i == first || wrapped); ++i) {
        const std::string program = fs::path(words[i]).filename().native();
        if (program == "xargs" || program == "parallel") return true;
        if (program == "git") return false;
        if (program == "cd" || program == "pushd" || program == "popd")
            return !goes_to_a_folder_seen(words, i, folder);
        const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                            words.end());
        if (program == "diff") {
            if (diff_reads_folders(rest, folder)) return true;
            continue;
        }
        const std::vector<std::string_view> views(rest.begin(), rest.end());
        if (link_reads::follows_links(program, views)) return true;
    }
    return false;
}

// Shell text inside a word (`sh -c '…'`) is read as commands of its own,
// this deep at most; deeper text is asked.
constexpr int kNesting = 3;

bool text_reads_unseen(std::string_view command, const fs::path& folder, int depth) {
    for (const std::vector<std::string>& words : bash_paths::simple_commands(command)) {
        if (reads_unseen(words, folder)) return true;
        for (const std::string& w : words) {
            if (w.find_first_of(" \t\n;&|<>()`") == std::string::npos) continue;
            if (depth >= kNesting || text_reads_unseen(w, folder, depth + 1)) return true;
        }
    }
    return false;
}

fs::path clean(const fs::path& path) {
    fs::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

bool lies_under(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Whether `folder` is a folder of the user's alone (no link, not writable by
// others), as the program makes its temporary one.
bool private_folder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The program's own folders for the session of `hook_input`, where they
// really are: its plans, the session's records and the project's memory
// beside its transcript, and the session's temporary folder
// (`<temp>/claude-<uid>/<project>/<session>`).
std::vector<fs::path> own_folders(const Json& hook_input, const Place& place) {
    std::vector<fs::path> named;
    if (!place.program_folder.empty()) named.push_back(place.program_folder / "plans");
    const std::optional<std::string_view> session =
        lumvane::assistant::cli::json::text(hook_input, "session_id");
    const std::optional<std::string_view> transcript =
        lumvane::assistant::cli::json::text(hook_input, "transcript_path");
    if (session && transcript && !place.program_folder.empty() && !session->empty() &&
        session->find('/') == std::string_view::npos && *session != "." && *session != "..") {
        const fs::path records = clean(fs::path(*transcript).parent_path());
        if (records.parent_path() == clean(place.program_folder / "projects")) {
            named.push_back(records / *session);
            named.push_back(records / "memory");
            for (const fs::path& root : place.temp_roots) {
                const fs::path mine = root / ("claude-" + std::to_string(::geteuid()));
                if (private_folder(mine)) named.push_back(mine / records.filename() / *session);
            }
        }
    }
    std::vector<fs::path> out;
    for (const fs::path& f : named)
        if (const std::optional<fs::path> real = places::real_location(f)) out.push_back(*real);
    return out;
}

bool among(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& f) { return lies_under(path, f); });
}

// A file tool's call: see `asks`.
std::optional<bool> file_call_asks(std::string_view tool_name, const Json& input,
                                   const Place& place, const std::vector<fs::path>& own) {
    const std::optional<places::Target> target =
        places::target_of(tool_name, lumvane::assistant::cli::json::as_escaped_text(input),
                          place.folder, place.protected_places, place.home);
    if (!target) return std::nullopt;
    if (target->reach == places::Reach::Inside) return false;
    if (target->reach != places::Reach::Outside) return true;
    return !among(target->real_path, own);
}

// Whether the program stands in the chat's folder.
bool stands_in_folder(const Json& hook_input, const Place& place) {
    const std::optional<std::string_view> cwd =
        lumvane::assistant::cli::json::text(hook_input, "cwd");
    if (!cwd) return true;
    const std::optional<fs::path> there = places::real_location(fs::path(*cwd));
    const std::optional<fs::path> here = places::real_location(place.folder);
    return there && here && *there == *here;
}

}  // namespace

bool command_asks(std::string_view command, const Place& place, const std::vector<fs::path>& own) {
    if (expands(command)) return true;
    const bash_paths::Reached reached =
        bash_paths::reached(command, place.folder, place.protected_places, place.home);
    // A word whose place cannot be told, a path through /proc or names left
    // unread could lead anywhere.
    if (reached.protected_place || reached.unsure) return true;
    if (!std::all_of(reached.outside.begin(), reached.outside.end(),
                     [&](const std::string& p) { return among(p, own); }))
        return true;
    return text_reads_unseen(command, place.folder, 0);
}

bool asks(const Json& hook_input, const Place& place) {
    const std::optional<std::string_view> tool =
        lumvane::assistant::cli::json::text(hook_input, "tool_name");
    const Json* input = lumvane::assistant::cli::json::object(hook_input, "tool_input");
    if (!tool || !input) return true;
    if (*tool == "Bash" || *tool == "Monitor") {
        const std::optional<std::string_view> command =
            lumvane::assistant::cli::json::text(*input, "command");
        // A Monitor that watches a web socket runs no command.
        if (!command) return *tool == "Bash" || input->contains("command");
        return !stands_in_folder(hook_input, place) ||
               command_asks(*command, place, own_folders(hook_input, place));
    }
    return file_call_asks(*tool, *input, place, own_folders(hook_input, place)).value_or(false);
}

}  // namespace lumvane::assistant::chat::gate
