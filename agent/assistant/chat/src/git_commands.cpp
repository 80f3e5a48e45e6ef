#include "assistant/chat/git_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/scalars.h"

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

// `-Df`: a cluster of one-letter options holding `letter`.
bool short_option(std::string_view word, char letter) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    for (char c : word.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return word.find(letter) != std::string_view::npos;
}

bool git_word(std::string_view word) {
    // An alias value that runs a shell starts with "!".
    while (word.starts_with('!')) word.remove_prefix(1);
    return word == "git" || (word.size() > 3 && word.ends_with("/git"));
}

// The index of the subcommand after git's global options, from `k` on; the
// closing of a nested command (`$(which git) push`) is passed over.
std::optional<size_t> subcommand_at(const std::vector<Token>& t, size_t k) {
    while (k < t.size()) {
        if (t[k].separator == ')' || t[k].separator == '`') {
            ++k;
            continue;
        }
        if (t[k].separator) return std::nullopt;
        const std::string& w = t[k].text;
        if (one_of(w, {"-C", "-c", "--git-dir", "--work-tree", "--namespace", "--config-env"})) {
            k += 2;
            continue;
        }
        if (w.starts_with('-')) {
            ++k;
            continue;
        }
        return k;
    }
    return std::nullopt;
}

// Whether `sub`, followed by the words of its command from `from` on, is one
// of the refused forms.
bool refused(std::string_view sub, const std::vector<Token>& t, size_t from) {
    std::vector<std::string_view> rest;
    for (size_t k = from; k < t.size() && !t[k].separator; ++k) rest.push_back(t[k].text);
    auto any = [&](auto pred) { return std::any_of(rest.begin(), rest.end(), pred); };

    if (one_of(sub, {"commit", "push", "pull", "merge", "rebase", "reset", "checkout", "switch",
                     "stash", "tag"}))
        return true;
    if (sub == "branch")
        return any([](std::string_view w) {
            if (one_of(w, {"--delete", "--force", "--move"})) return true;
            for (char letter : std::string_view("dDmMf"))
                if (short_option(w, letter)) return true;
            return false;
        });
    if (sub == "update-ref") return any([](std::string_view w) { return w == "-d"; });
    if (sub == "clean")
        return any([](std::string_view w) { return w == "--force" || short_option(w, 'f'); });
    if (sub == "restore") {
        // Only `--staged` alone leaves the working tree as it is.
        const bool worktree =
            any([](std::string_view w) { return w == "--worktree" || short_option(w, 'W'); });
        const bool staged =
            any([](std::string_view w) { return w == "--staged" || short_option(w, 'S'); });
        return worktree || !staged;
    }
    if (sub == "reflog") {
        for (std::string_view w : rest)
            if (!w.starts_with('-')) return w == "expire";
        return false;
    }
    if (sub == "gc") return any([](std::string_view w) { return w.starts_with("--prune=now"); });
    return false;
}

}  // namespace

bool writes(std::string_view command) {
    const std::vector<Token> t = tokens(command);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].separator) continue;
        const std::string& w = t[i].text;
        if (git_word(w)) {
            const std::optional<size_t> sub = subcommand_at(t, i + 1);
            if (sub && refused(t[*sub].text, t, *sub + 1)) return true;
            continue;
        }
        // An alias being defined (`git config alias.rh 'reset --hard'`,
        // `git -c alias.rh=reset rh`): its value is a git command line.
        if (w.starts_with("alias.")) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) {
                const std::optional<size_t> sub = subcommand_at(t, i + 1);
                if (sub && refused(t[*sub].text, t, *sub + 1)) return true;
            } else if (refused(std::string_view(w).substr(eq + 1), t, i + 1)) {
                return true;
            }
        }
    }
    return false;
}

bool changes_beyond_prefix(const std::vector<std::string_view>& words) {
    if (words.size() < 3) return false;
    for (size_t k = 2; k < words.size(); ++k) {
        std::string_view w = words[k];
        if (w == "--") break;
        if (w.starts_with("--")) w = w.substr(0, w.find('='));
        if (one_of(w, {"-d",
                       "-D",
                       "--delete",
                       "-f",
                       "--force",
                       "-m",
                       "-M",
                       "--move",
                       "-c",
                       "-C",
                       "--copy",
                       "--unset",
                       "--unset-all",
                       "--add",
                       "--replace-all",
                       "--rename-section",
                       "--remove-section",
                       "-e",
                       "--edit",
                       "-u",
                       "--set-upstream-to",
                       "--unset-upstream",
                       "--edit-description"}))
            return true;
        for (char letter : std::string_view("dDfmM"))
            if (short_option(w, letter)) return true;
    }
    if (words[1] != "config") return false;
    // `git config name` reads; `git config name value` and the verbs of the
    // newer form change the configuration.
    std::vector<std::string_view> arguments;
    for (size_t k = 2; k < words.size(); ++k) {
        if (one_of(words[k], {"--file", "--blob", "--type", "--default", "--comment", "--value"})) {
            ++k;
            continue;
        }
        if (!words[k].starts_with('-')) arguments.push_back(words[k]);
    }
    if (arguments.size() >= 2) return true;
    return !arguments.empty() &&
           one_of(arguments[0], {"set", "unset", "rename-section", "remove-section", "edit"});
}

}  // namespace lumvane::assistant::chat::git_commands
