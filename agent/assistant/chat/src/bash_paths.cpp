#include "assistant/chat/bash_paths.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "assistant/chat/places.h"

namespace lumvane::assistant::chat::bash_paths {

namespace fs = std::filesystem;

namespace {

// One word of the command as the shell passes it on, quotes taken out, and
// whether it is the file of a redirection.
struct ShellWord {
    std::string text;
    bool redirected = false;
};
using SimpleCommand = std::vector<ShellWord>;

// The command split into simple commands at the shell's separators, each
// into its words at blanks and at redirections, as bash reads them: quoted
// and escaped characters stay in their word, `2>x` and `>>x` give the word
// `x`, marked as a redirection's file.
std::vector<SimpleCommand> shell_words(std::string_view command) {
    std::vector<SimpleCommand> out(1);
    std::string word;
    bool in_word = false;
    bool redirect_next = false;
    auto finish = [&] {
        if (in_word) out.back().push_back({std::move(word), redirect_next});
        if (in_word) redirect_next = false;
        word.clear();
        in_word = false;
    };
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\'') {
            const size_t end = command.find('\'', i + 1);
            const size_t stop = end == std::string_view::npos ? command.size() : end;
            word.append(command.substr(i + 1, stop - i - 1));
            in_word = true;
            i = stop;
        } else if (c == '"') {
            in_word = true;
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::string_view("\"\\$`\n").find(command[i + 1]) != std::string_view::npos)
                    ++i;
                word += command[i];
            }
        } else if (c == '\\') {
            // A line continuation joins; any other escaped character is kept.
            if (i + 1 < command.size() && command[i + 1] != '\n') {
                word += command[i + 1];
                in_word = true;
            }
            ++i;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else if (c == '<' || c == '>') {
            // A number just before is the descriptor, not a word.
            if (in_word && std::all_of(word.begin(), word.end(),
                                       [](char d) { return d >= '0' && d <= '9'; })) {
                word.clear();
                in_word = false;
            }
            finish();
            redirect_next = true;
        } else if ((c == '&' || c == '|') && i > 0 && command[i - 1] == '>' && !in_word) {
            // `>&2` and `>|x` are redirections, not separators.
        } else if (c == '&' && i + 1 < command.size() && command[i + 1] == '>') {
            // So is `&>x`.
            finish();
        } else if (std::string_view(";&|()`\n").find(c) != std::string_view::npos) {
            finish();
            redirect_next = false;
            if (!out.back().empty()) out.emplace_back();
        } else {
            word += c;
            in_word = true;
        }
    }
    finish();
    if (out.back().empty()) out.pop_back();
    return out;
}

bool assignment(std::string_view word) {
    const size_t eq = word.find('=');
    if (eq == 0 || eq == std::string_view::npos) return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    });
}

// The paths a word may name: itself, the value after its first "=" (an
// option's or an assignment's), and a short option's joined value wherever
// the option letters end (`-f/x`, `-sX../x`, `-Sk`): each ending of the word
// after its first letter, since which letters take a value is each
// program's own.
std::vector<std::string> named_in(const std::string& word) {
    std::vector<std::string> out = {word};
    if (const size_t eq = word.find('='); eq != std::string::npos)
        out.push_back(word.substr(eq + 1));
    if (word.size() > 2 && word[0] == '-' && word[1] != '-')
        for (size_t from = 2; from < word.size(); ++from) out.push_back(word.substr(from));
    return out;
}

// `~`, `~/…`, `$HOME` and `${HOME}/…` as the home folder; nothing for a word
// that holds any other expansion, which tells no place.
std::optional<std::string> expanded(std::string text, const fs::path& home) {
    for (std::string_view lead : {"${HOME}", "$HOME", "~"}) {
        if (!text.starts_with(lead)) continue;
        const std::string rest = text.substr(lead.size());
        if (!rest.empty() && rest[0] != '/') break;
        if (home.empty()) return std::nullopt;
        text = home.native() + rest;
        break;
    }
    if (text.empty() || text.starts_with('~') || text.find('$') != std::string::npos)
        return std::nullopt;
    return text;
}

// Devices every command may name without reaching anything of the user's.
bool plain_device(std::string_view path) {
    for (std::string_view d : {"/dev/null", "/dev/zero", "/dev/stdin", "/dev/stdout", "/dev/stderr",
                               "/dev/tty", "/dev/random", "/dev/urandom"})
        if (path == d) return true;
    return path.starts_with("/dev/fd/");
}

bool lies_under(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The words `{a,b}` stands for, as the shell makes them whether or not
// they name anything (at most 500; `cut` tells when there were more).
void brace_words(const std::string& word, std::vector<std::string>& out, bool& cut) {
    if (out.size() >= 500) {
        cut = true;
        return;
    }
    for (size_t open = word.find('{'); open != std::string::npos; open = word.find('{', open + 1)) {
        int depth = 0;
        std::vector<size_t> commas;
        size_t close = std::string::npos;
        for (size_t i = open; i < word.size() && close == std::string::npos; ++i) {
            if (word[i] == '{') ++depth;
            if (word[i] == ',' && depth == 1) commas.push_back(i);
            if (word[i] == '}' && --depth == 0) close = i;
        }
        if (close == std::string::npos || commas.empty()) continue;
        commas.push_back(close);
        for (size_t from = open + 1; size_t comma : commas) {
            brace_words(
                word.substr(0, open) + word.substr(from, comma - from) + word.substr(close + 1),
                out, cut);
            from = comma + 1;
        }
        return;
    }
    out.push_back(word);
}

// What a word names once the shell has made its braces' words and matched
// its patterns (at most the first 500 names of each; `cut` tells when there
// were more); a pattern that matches nothing names itself. `start` is the
// folder a relative word is taken from.
std::vector<fs::path> matches(const fs::path& start, const std::string& word, bool& cut) {
    std::vector<std::string> words;
    brace_words(word, words, cut);
    std::vector<fs::path> out;
    for (const std::string& w : words) {
        if (w.find_first_of("*?[") == std::string::npos) {
            out.push_back(start / w);
            continue;
        }
        std::string whole;
        for (char c : start.native()) {
            if (std::string_view("*?[\\").find(c) != std::string_view::npos) whole += '\\';
            whole += c;
        }
        if (!whole.empty() && whole.back() != '/') whole += '/';
        whole += w;
        glob_t found{};
        if (::glob(whole.c_str(), GLOB_NOCHECK, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc && i < 500; ++i)
                out.emplace_back(found.gl_pathv[i]);
            cut = cut || found.gl_pathc > 500;
        }
        ::globfree(&found);
    }
    return out;
}

fs::path without_dots(const fs::path& path) {
    fs::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

class Judge {
  public:
    Judge(const fs::path& folder, const std::vector<fs::path>& places)
        : root_(places::real_location(folder)), places_(places) {}

    // One path a word names, absolute.
    void path(const fs::path& absolute) {
        if (plain_device(absolute.native())) return;
        const fs::path lexical = without_dots(absolute);
        // Through /proc a path leads where the shell stands, not where the
        // engine does.
        if (lies_under(lexical, "/proc") || places::through_proc(absolute)) r_.through_proc = true;
        // The system walks ".." after a link from where the link leads; a
        // program may first drop it as text: both readings count, and a link
        // that leads nowhere yet leads where the file would be made.
        const std::optional<fs::path> walked = places::place_location(absolute);
        const std::optional<fs::path> written = places::place_location(lexical);
        for (const std::optional<fs::path>& p :
             {std::optional<fs::path>(lexical), walked, written}) {
            if (!p || !guarded(*p)) continue;
            r_.protected_place = true;
            const fs::path shown = walked ? *walked : *p;
            if (!inside(shown)) add(shown, true);
            return;
        }
        struct stat st {};
        if (::lstat(absolute.c_str(), &st) != 0 || !walked) return;
        if (!inside(*walked)) add(*walked, false);
    }

    // Some names were left unread.
    void cut() { r_.incomplete = true; }

    Reached result() && { return std::move(r_); }

  private:
    bool guarded(const fs::path& p) const {
        return std::any_of(places_.begin(), places_.end(),
                           [&](const fs::path& place) { return lies_under(p, place); });
    }
    bool inside(const fs::path& p) const { return root_ && lies_under(p, *root_); }
    void add(const fs::path& p, bool first) {
        if (std::find(r_.outside.begin(), r_.outside.end(), p.native()) != r_.outside.end()) return;
        const auto at = first ? r_.outside.begin() + static_cast<std::ptrdiff_t>(protected_count_++)
                              : r_.outside.end();
        r_.outside.insert(at, p.native());
    }

    std::optional<fs::path> root_;
    const std::vector<fs::path>& places_;
    Reached r_;
    size_t protected_count_ = 0;
};

}  // namespace

namespace {

// Shell text inside a word (`sh -c '…'`, `python3 -c "…"`, `$(…)`) is read
// as commands of its own, this deep at most.
constexpr int kNesting = 3;

// Reads `command`'s words into `judge`, relative paths from `bases` (to
// which each `cd` adds its folder).
void read_command(std::string_view command, std::vector<fs::path>& bases, const fs::path& home,
                  Judge& judge, int depth) {
    std::vector<std::string> words;
    for (const SimpleCommand& simple : shell_words(command)) {
        bool program_seen = false;
        bool changes_folder = false;
        bool target_seen = false;
        for (const ShellWord& w : simple) {
            if (!w.redirected && !program_seen && !assignment(w.text)) {
                program_seen = true;
                changes_folder = w.text == "cd" || w.text == "pushd";
                if (changes_folder && simple.size() == 1 && !home.empty()) bases.push_back(home);
                // A program word the shell expands (`{cat,../x}`) holds
                // arguments too.
                if (w.text.find_first_of("{*?[") != std::string::npos) words.push_back(w.text);
                continue;
            }
            words.push_back(w.text);
            if (!changes_folder || target_seen || w.redirected || w.text.starts_with('-')) continue;
            target_seen = true;
            const std::optional<std::string> to = expanded(w.text, home);
            if (!to) continue;
            const fs::path next = fs::path(*to).is_absolute() ? fs::path(*to) : bases.back() / *to;
            std::error_code ec;
            if (fs::is_directory(next, ec)) bases.push_back(without_dots(next));
        }
    }
    std::vector<fs::path> named;
    for (const std::string& text : words) {
        if (depth < kNesting && text.find_first_of(" \t\n;&|<>()`'\"") != std::string::npos)
            read_command(text, bases, home, judge, depth + 1);
        for (const std::string& part : named_in(text)) {
            const std::optional<std::string> path = expanded(part, home);
            if (!path) continue;
            const std::vector<fs::path> starts =
                fs::path(*path).is_absolute() ? std::vector<fs::path>{fs::path()} : bases;
            for (const fs::path& start : starts) {
                bool cut = false;
                for (fs::path& each : matches(start, *path, cut)) named.push_back(std::move(each));
                if (cut) judge.cut();
            }
        }
    }
    for (const fs::path& p : named) judge.path(p);
    // A file copied, moved or linked into a folder takes its name there
    // (`cp .bashrc ~`, `mv x/.npmrc ~/`): each folder named, with the name of
    // every other path.
    if (named.size() > 64) return;
    for (const fs::path& folder : named) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        for (const fs::path& p : named) {
            const fs::path name = without_dots(p).filename();
            if (&p != &folder && !name.empty() && name != "." && name != "..")
                judge.path(folder / name);
        }
    }
}

}  // namespace

Reached reached(std::string_view command, const fs::path& folder,
                const std::vector<fs::path>& protected_places, const fs::path& home) {
    Judge judge(folder, protected_places);
    // Where relative paths start: the folder, then each folder a `cd` goes
    // to. Every one of them counts for every word, whatever the order.
    std::vector<fs::path> bases = {folder};
    read_command(command, bases, home, judge, 0);
    return std::move(judge).result();
}

std::vector<std::vector<std::string>> simple_commands(std::string_view command) {
    std::vector<std::vector<std::string>> out;
    for (SimpleCommand& simple : shell_words(command)) {
        std::vector<std::string> words;
        for (ShellWord& w : simple)
            if (!w.redirected) words.push_back(std::move(w.text));
        if (!words.empty()) out.push_back(std::move(words));
    }
    return out;
}

}  // namespace lumvane::assistant::chat::bash_paths
