#include "assistant/chat/git_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/scalars.h"
#include "shell_text.h"

namespace lumvane::assistant::chat::git_commands {

namespace {

// One word of the command, or one of the characters that end a command or
// open and close a nested one.
struct Token {
    std::string text;
    char separator = 0;  // 0 for a word
};

bool separator(char c) {
    return std::string_view("&|;\n()`").find(c) != std::string_view::npos;
}

using base::scalars::blank;
using base::scalars::scalar_at;

// Words split at white space and at the separators, with every quote
// character taken out: the shell would join `'re'set` into one word, and a
// quoted command given to `sh -c` is read as the words it holds. An empty
// quoted word stays, as an empty word.
std::vector<Token> tokens(std::string_view command) {
    std::vector<Token> out;
    std::string word;
    bool in_word = false;
    auto finish = [&] {
        if (in_word) out.push_back(Token{std::move(word)});
        word.clear();
        in_word = false;
    };
    for (size_t i = 0; i < command.size();) {
        size_t len;
        const char32_t c = scalar_at(command, i, len);
        if (len == 1 && separator(command[i])) {
            finish();
            out.push_back(Token{{}, command[i]});
        } else if (blank(c)) {
            finish();
        } else if (c == '\\') {
            // An escaped character is itself (`\git`, `c\onfig`), a
            // separator too; an escaped line break joins.
            if (i + 1 < command.size() && command[i + 1] != '\n') {
                size_t next;
                scalar_at(command, i + 1, next);
                word.append(command.substr(i + 1, next));
                in_word = true;
                len += next;
            } else {
                len += i + 1 < command.size() ? 1 : 0;
            }
        } else if (c == '$' && i + 1 < command.size() && command[i + 1] == '\'') {
            // `$'…'` stands for the characters its escapes name.
            size_t end = i + 2;
            while (end < command.size() && command[end] != '\'')
                end += command[end] == '\\' ? 2 : 1;
            end = std::min(end, command.size());
            word += shell_text::ansi_c(command.substr(i + 2, end - i - 2));
            in_word = true;
            len = std::min(end + 1, command.size()) - i;
        } else if (c == '\'' || c == '"') {
            // The quote that closes `"$(which git)"` starts no word.
            const bool closes = !in_word && !out.empty() &&
                                (out.back().separator == ')' || out.back().separator == '`');
            if (!closes) in_word = true;
        } else {
            word.append(command.substr(i, len));
            in_word = true;
        }
        i += len;
    }
    finish();
    return out;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool git_word(std::string_view word) {
    // An alias value that runs a shell starts with "!".
    while (word.starts_with('!')) word.remove_prefix(1);
    return word == "git" || (word.size() > 3 && word.ends_with("/git"));
}

// What a git subcommand or an alias name can be: git never runs anything
// for another word (a path, a file name) in that place.
bool subcommand_like(std::string_view word) {
    if (word.empty() || !ascii_letter(word[0])) return false;
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '-'; });
}

// A shell assignment that may change what a git run after it does: git's
// own variables (`GIT_PAGER=…`, `GIT_EXTERNAL_DIFF=…`) and every other
// (`PAGER=…`, `LESSOPEN=…`, `EDITOR=…`, `LD_PRELOAD=…` start programs of
// their own), but for those known only to change how text is shown.
bool sets_git_variable(std::string_view word) {
    const size_t eq = word.find('=');
    if (eq == 0 || eq == std::string_view::npos || ascii_digit(word[0])) return false;
    const std::string_view name = word.substr(0, eq);
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; }))
        return false;
    return !one_of(name, {"LANG", "LANGUAGE", "TZ", "NO_COLOR", "COLUMNS", "LINES", "TERM"}) &&
           !name.starts_with("LC_");
}

// The git run after a git word: where its subcommand is, past git's global
// options (and the closing of a nested command, as in `$(which git) push`),
// and whether those options set configuration (`-c`, `--config-env`) or the
// place git takes its programs from.
struct Run {
    size_t subcommand = 0;
    bool configured = false;
};

std::optional<Run> run_at(const std::vector<Token>& t, size_t k) {
    Run run;
    while (k < t.size()) {
        if (t[k].separator == ')' || t[k].separator == '`') {
            ++k;
            continue;
        }
        if (t[k].separator) return std::nullopt;
        const std::string& w = t[k].text;
        if (one_of(w, {"-c", "--config-env"}) || w.starts_with("--config-env=") ||
            w.starts_with("--exec-path=")) {
            run.configured = true;
            k += w.find('=') == std::string::npos ? 2 : 1;
            continue;
        }
        if (one_of(w, {"-C", "--git-dir", "--work-tree", "--namespace"})) {
            k += 2;
            continue;
        }
        if (w.starts_with('-')) {
            ++k;
            continue;
        }
        run.subcommand = k;
        return run;
    }
    return std::nullopt;
}

// Whether the word names a path inside a `.git` folder, or the folder
// itself, also as the target of a redirection (`>.git/hooks/x`) or an
// option's value (`--git-dir=.git`).
bool names_git_folder(std::string_view word) {
    for (size_t at = word.find(".git"); at != std::string_view::npos;
         at = word.find(".git", at + 1)) {
        const char before = at == 0 ? '/' : word[at - 1];
        const bool starts = !(ascii_letter(before) || ascii_digit(before) ||
                              std::string_view("._-").find(before) != std::string_view::npos);
        const size_t after = at + 4;
        const bool ends = after == word.size() ||
                          std::string_view("/*?[").find(word[after]) != std::string_view::npos;
        if (starts && ends) return true;
    }
    return false;
}

// `to` reached from `from`, both as written: an absolute folder, the home
// folder or the previous one (`cd -`) stand on their own.
std::string joined(const std::string& from, const std::string& to) {
    if (from.empty() || to.starts_with('/') || to.starts_with('~') || to == "-") return to;
    return from + "/" + to;
}

// Whether token `i` starts a command: first, after a separator, or the text
// given to a shell's `-c`.
bool command_start(const std::vector<Token>& t, size_t i) {
    return i == 0 || t[i - 1].separator || t[i - 1].text == "-c";
}

}  // namespace

std::vector<std::string> run_folders(std::string_view command) {
    const std::vector<Token> t = tokens(command);
    std::vector<std::string> out;
    std::string here;  // where the shell is, relative to its start; "" there
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].separator) continue;
        const std::string& w = t[i].text;
        if (command_start(t, i) && one_of(w, {"cd", "pushd", "popd"})) {
            size_t k = i + 1;
            while (k < t.size() && !t[k].separator && t[k].text.starts_with('-') &&
                   t[k].text != "-")
                ++k;
            const bool named = w != "popd" && k < t.size() && !t[k].separator;
            here = joined(here, named ? t[k].text : w == "popd" ? "-" : "~");
            continue;
        }
        if (!git_word(w)) continue;
        const std::optional<Run> run = run_at(t, i + 1);
        if (!run || !subcommand_like(t[run->subcommand].text)) continue;
        std::string folder = here;
        for (size_t k = i + 1; k < run->subcommand; ++k) {
            const std::string& o = t[k].text;
            const size_t eq = o.find('=');
            const std::string name = o.substr(0, eq);
            if (o != "-C" && !one_of(name, {"--git-dir", "--work-tree"})) continue;
            std::string value;
            if (eq != std::string::npos)
                value = o.substr(eq + 1);
            else if (k + 1 < run->subcommand)
                value = t[++k].text;
            if (o == "-C")
                folder = joined(folder, value);
            else
                out.push_back(joined(folder, value));
        }
        out.push_back(folder.empty() ? "." : folder);
    }
    return out;
}

bool writes(std::string_view command) {
    const std::vector<Token> t = tokens(command);
    // A variable set anywhere before a git run may reach it: exported
    // (`export PAGER=…;`), or already in the environment.
    bool git_variable = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].separator) continue;
        const std::string& w = t[i].text;
        if (names_git_folder(w)) return true;
        if (sets_git_variable(w)) {
            git_variable = true;
            continue;
        }
        if (!git_word(w)) continue;
        const std::optional<Run> run = run_at(t, i + 1);
        if (!run) continue;
        // Configuration given on the spot may turn any subcommand (an alias,
        // a pager, a monitor) into a program of its own.
        if (run->configured || git_variable) return true;
        const std::string& sub = t[run->subcommand].text;
        // An empty word (`git '' commit`) only makes git fail.
        if (sub.empty() || !subcommand_like(sub)) continue;
        std::vector<std::string_view> rest;
        for (size_t k = run->subcommand + 1; k < t.size() && !t[k].separator; ++k)
            rest.push_back(t[k].text);
        if (!reads(sub, rest)) return true;
    }
    return false;
}

bool user_config(std::string_view command) {
    const std::vector<Token> t = tokens(command);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].separator || !git_word(t[i].text)) continue;
        const std::optional<Run> run = run_at(t, i + 1);
        // `git var` reads the configuration of every level to tell its
        // values, `-l` all of them.
        if (run && t[run->subcommand].text == "var") return true;
        if (!run || t[run->subcommand].text != "config") continue;
        std::vector<std::string_view> rest;
        for (size_t k = run->subcommand + 1; k < t.size() && !t[k].separator; ++k)
            rest.push_back(t[k].text);
        if (config_reaches_user_files(rest)) return true;
    }
    return false;
}

}  // namespace lumvane::assistant::chat::git_commands
