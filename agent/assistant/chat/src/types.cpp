#include "assistant/chat/types.h"

#include <array>
#include <functional>

#include "assistant/chat/git_commands.h"
#include "assistant/cli/json.h"
#include "base/scalars.h"
#include "base/text.h"

namespace lumvane::assistant::chat::types {

namespace {

// Blanks trimmed around a command (UTF-8); line breaks are not among them, so
// a command that ends with one is still refused below.
constexpr std::array<std::string_view, 18> kBlanks = {
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

std::string_view trim_blanks(std::string_view s) {
    for (bool other_one = true; other_one;) {
        other_one = false;
        for (std::string_view b : kBlanks) {
            if (s.starts_with(b)) s.remove_prefix(b.size()), other_one = true;
            if (s.ends_with(b)) s.remove_suffix(b.size()), other_one = true;
        }
    }
    return s;
}

// Characters that let a shell do more than run one plain command.
constexpr std::string_view kDangerous = ";&|`$<>()\\\n\r{}*?~\"'";

// Programs that run other programs or change files and processes by any name:
// allowing one of them "always" would allow nearly anything.
constexpr std::array<std::string_view, 51> kDangerousFirsts = {
    "sh",    "bash", "zsh",   "dash",    "fish",      "env",       "sudo",   "su",      "doas",
    "eval",  "exec", "xargs", "nohup",   "time",      "command",   "python", "python3", "node",
    "deno",  "bun",  "ruby",  "perl",    "php",       "osascript", "swift",  "npx",     "pnpx",
    "uvx",   "find", "awk",   "sed",     "rm",        "dd",        "mv",     "cp",      "chmod",
    "chown", "ln",   "kill",  "killall", "launchctl", "defaults",  "curl",   "wget",    "nc",
    "ssh",   "scp",  "rsync", "open",    "tee",       "git-shell"};

// Programs whose work is what the project's own files say (its package
// scripts, makefile, build files, tests): a file the assistant may edit
// decides what they run, so "always" would allow anything.
constexpr std::array<std::string_view, 25> kProjectRunners = {
    "npm", "pnpm",   "yarn", "make",   "gmake",    "just",  "rake",  "gradle", "mvn",
    "ant", "cargo",  "go",   "cmake",  "ctest",    "ninja", "meson", "pytest", "tox",
    "nox", "poetry", "uv",   "bundle", "composer", ".",     "source"};

constexpr std::array<std::string_view, 7> kFileTools = {
    "Edit", "Write", "MultiEdit", "NotebookEdit", "Read", "Glob", "Grep"};

std::optional<PermissionScope> bash_scope(std::string_view input_json) {
    lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(input_json, nullptr, false);
    if (input.is_discarded()) return std::nullopt;
    std::optional<std::string_view> command = lumvane::assistant::cli::json::text(input, "command");
    if (!command) return std::nullopt;
    std::string_view trimmed = trim_blanks(*command);
    if (trimmed.find_first_of(kDangerous) != std::string_view::npos) return std::nullopt;

    // Only a space splits the command into words below; any other blank
    // (a tab) would hide a word from the checks that follow.
    for (size_t i = 0; i < trimmed.size();) {
        size_t len;
        const char32_t c = lumvane::base::scalars::scalar_at(trimmed, i, len);
        if (c != ' ' && lumvane::base::scalars::blank(c)) return std::nullopt;
        i += len;
    }

    std::vector<std::string_view> pieces;
    size_t pos = 0;
    while (pos <= trimmed.size()) {
        size_t end = trimmed.find(' ', pos);
        if (end == std::string_view::npos) end = trimmed.size();
        if (end > pos) pieces.push_back(trimmed.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pieces.empty()) return std::nullopt;
    for (std::string_view word : kDangerousFirsts)
        if (pieces[0] == word) return std::nullopt;
    for (std::string_view word : kProjectRunners)
        if (pieces[0] == word) return std::nullopt;
    if (pieces[0].find('/') != std::string_view::npos) return std::nullopt;
    // An assignment first changes what the program after it does.
    if (pieces[0].find('=') != std::string_view::npos) return std::nullopt;
    // An option in second place would make the prefix cover every command
    // that starts with it ("git -c" also allows "git -c alias.x=!cmd x").
    if (pieces.size() > 1 && pieces[1].starts_with('-')) return std::nullopt;
    // A scope is matched by its first two words only, so it must never cover
    // a command that may change the repository: only git's reading forms
    // get one, and a later command of a remembered prefix that is not one of
    // them offers no scope and is asked again.
    if (git_commands::writes(trimmed)) return std::nullopt;

    std::string prefix(pieces[0]);
    if (pieces.size() > 1) {
        prefix += ' ';
        prefix += pieces[1];
    }
    return PermissionScope{"Bash:" + prefix, "Permitir «" + prefix + "» siempre en este chat"};
}

}  // namespace

std::optional<PermissionScope> PermissionScope::fresh_(std::string_view tool_name,
                                                       std::string_view input_json) {
    if (tool_name.empty()) return std::nullopt;
    if (tool_name == "Bash") return bash_scope(input_json);
    for (std::string_view tool : kFileTools)
        if (tool_name == tool)
            return PermissionScope{std::string(tool_name),
                                   "Permitir " + std::string(tool_name) + " siempre en este chat"};
    return std::nullopt;
}

std::optional<PermissionScope> PermissionScope::at_path_(std::string_view tool_name,
                                                         std::string_view path) {
    const std::optional<PermissionScope> whole = fresh_(tool_name, "{}");
    if (!whole || path.empty()) return std::nullopt;
    const std::string shown(path);
    return PermissionScope{whole->key + ":" + shown,
                           "Permitir " + whole->key + " en «" + shown + "» siempre en este chat"};
}

size_t PermissionScopeHash::operator()(const PermissionScope& s) const {
    size_t h = std::hash<std::string>{}(s.key);
    return h ^ (std::hash<std::string>{}(s.label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

OwnRunEnds::OwnRunEnds() : r_(std::make_shared<Record>()) {}

OwnRunEnds OwnRunEnds::shared() {
    static const OwnRunEnds instance;
    return instance;
}

void OwnRunEnds::set(const std::string& session_id, Instant end) const {
    std::lock_guard lock(r_->mutex);
    r_->ends.insert_or_assign(session_id, end);
}

std::optional<Instant> OwnRunEnds::get(const std::string& session_id) const {
    std::lock_guard lock(r_->mutex);
    auto it = r_->ends.find(session_id);
    if (it == r_->ends.end()) return std::nullopt;
    return it->second;
}

void SessionShell::end(uint8_t new_state, std::optional<std::string> text, Instant at) {
    if (state != kRunning) return;
    state = new_state;
    ended_at = at;
    if (text) output = std::move(text);
}

std::shared_ptr<Drafts> Drafts::shared() {
    static const std::shared_ptr<Drafts> instance = std::make_shared<Drafts>();
    return instance;
}

std::optional<Drafts::Draft> Drafts::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = drafts_.find(key);
    if (it == drafts_.end()) return std::nullopt;
    return it->second;
}

void Drafts::store(const std::string& key, Draft draft) {
    std::lock_guard lock(mutex_);
    drafts_.insert_or_assign(key, std::move(draft));
}

void Drafts::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    drafts_.erase(key);
}

}  // namespace lumvane::assistant::chat::types
