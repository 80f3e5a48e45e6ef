#include "assistant/chat/bash_scopes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "assistant/chat/git_commands.h"
#include "assistant/chat/link_reads.h"
#include "base/scalars.h"

namespace lumvane::assistant::chat::bash_scopes {

namespace {

using Words = std::vector<std::string_view>;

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
constexpr std::string_view kShellSyntax = ";&|`$<>()\\\n\r{}*?~\"'";

// A wrapper that only changes how the program after it runs, and how its own
// words are read (each stops at the first word that is not one of its
// options, as these programs do).
struct Wrapper {
    std::string_view name;
    // One-letter options without a value, alone or together ("-fw").
    std::string_view flags;
    // One-letter options with a value, joined ("-sKILL") or in the next word.
    std::string_view valued;
    // Long options, exactly as written: without a value, and with one
    // ("--signal=KILL" or "--signal KILL").
    std::vector<std::string_view> long_flags;
    std::vector<std::string_view> long_valued;
    // Words it takes before the program: timeout's duration, flock's file.
    size_t operands = 0;
    // nice's older "-5".
    bool number_option = false;
};

const std::vector<Wrapper>& wrappers() {
    static const std::vector<Wrapper> kWrappers = {
        {"timeout",
         "v",
         "sk",
         {"--preserve-status", "--foreground", "--verbose"},
         {"--signal", "--kill-after"},
         1},
        {"nice", "", "n", {}, {"--adjustment"}, 0, true},
        {"ionice", "t", "cn", {"--ignore"}, {"--class", "--classdata"}},
        {"nohup", "", "", {}, {}},
        {"setsid", "cfw", "", {"--ctty", "--fork", "--wait"}, {}},
        {"flock",
         "sxenouF",
         "wE",
         {"--shared", "--exclusive", "--unlock", "--nonblock", "--nb", "--close", "--no-fork",
          "--verbose"},
         {"--wait", "--timeout", "--conflict-exit-code"},
         1},
        {"stdbuf", "", "ioe", {}, {"--input", "--output", "--error"}},
        {"time", "p", "", {}, {}},
    };
    return kWrappers;
}

bool one_of(std::string_view word, const std::vector<std::string_view>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the program a wrapper at `at` starts is; nothing when one of its
// words is not read here (an option it does not take, an abbreviation, a
// missing value or program).
std::optional<size_t> past(const Wrapper& w, const Words& words, size_t at) {
    size_t k = at + 1;
    while (k < words.size() && words[k].starts_with('-') && words[k] != "-") {
        const std::string_view word = words[k++];
        if (word == "--") break;
        if (word.starts_with("--")) {
            const std::string_view name = word.substr(0, word.find('='));
            if (name == word && one_of(word, w.long_flags)) continue;
            if (!one_of(name, w.long_valued)) return std::nullopt;
            if (name == word) ++k;  // the value is the next word
            continue;
        }
        if (w.number_option && digits(word.substr(1))) continue;
        for (size_t c = 1; c < word.size(); ++c) {
            if (w.flags.find(word[c]) != std::string_view::npos) continue;
            if (w.valued.find(word[c]) == std::string_view::npos) return std::nullopt;
            if (c + 1 == word.size()) ++k;  // the value is the next word
            break;
        }
    }
    k += w.operands;
    if (k >= words.size()) return std::nullopt;
    return k;
}

// Programs that read, list or print and never write a file or run another
// program, with the arguments that would make them do so ("--pre=cmd" too).
struct Inert {
    std::string_view name;
    std::vector<std::string_view> acting;
};

const std::vector<Inert>& inert_programs() {
    static const std::vector<Inert> kInert = {
        {"ls", {}},
        {"cat", {}},
        {"head", {}},
        {"tail", {}},
        {"wc", {}},
        {"nl", {}},
        {"grep", {}},
        {"egrep", {}},
        {"fgrep", {}},
        {"rg", {"--pre", "--hostname-bin"}},
        {"find",
         {"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf",
          "-fls"}},
        {"stat", {}},
        {"du", {}},
        {"pwd", {}},
        {"echo", {}},
        {"which", {}},
        {"basename", {}},
        {"dirname", {}},
        {"realpath", {}},
        {"readlink", {}},
        {"diff", {}},
        {"cmp", {}},
    };
    return kInert;
}

bool inert(std::string_view program, const Words& arguments) {
    const auto& list = inert_programs();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Inert& i) { return i.name == program; });
    // Reading through the links it meets may reach anything of the user's.
    if (it == list.end() || link_reads::follows_links(program, arguments)) return false;
    return std::none_of(arguments.begin(), arguments.end(), [&](std::string_view a) {
        return std::any_of(it->acting.begin(), it->acting.end(), [&](std::string_view o) {
            return a == o || (a.starts_with(o) && a[o.size()] == '=');
        });
    });
}

std::string joined(const Words& words) {
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace

std::optional<std::string> covered(std::string_view command) {
    const std::string_view line = trim_blanks(command);
    if (line.find_first_of(kShellSyntax) != std::string_view::npos) return std::nullopt;
    // Only a space splits the command into words below; any other blank (a
    // tab) or control character would hide a word from the checks that follow.
    for (size_t i = 0; i < line.size();) {
        size_t len;
        const char32_t c = lumvane::base::scalars::scalar_at(line, i, len);
        if ((c != ' ' && lumvane::base::scalars::blank(c)) || c < 0x20 || c == 0x7F)
            return std::nullopt;
        i += len;
    }
    Words words;
    for (size_t pos = 0; pos <= line.size();) {
        const size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos) words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (words.empty() || git_commands::writes(line)) return std::nullopt;

    size_t at = 0;
    for (;;) {
        const auto w = std::find_if(wrappers().begin(), wrappers().end(),
                                    [&](const Wrapper& x) { return x.name == words[at]; });
        if (w == wrappers().end()) break;
        const std::optional<size_t> next = past(*w, words, at);
        if (!next) return std::nullopt;
        at = *next;
    }
    const Words arguments(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
    if (words[at] == "git") {
        // Git's own options first would point it elsewhere or reconfigure it.
        if (arguments.empty() || arguments[0].starts_with('-')) return std::nullopt;
        const Words rest(arguments.begin() + 1, arguments.end());
        if (!git_commands::reads(arguments[0], rest) ||
            git_commands::reads_outside(arguments[0], rest))
            return std::nullopt;
        std::string form(arguments[0]);
        // A configuration read is kept to the one file it names.
        if (form == "config") {
            const std::optional<std::string_view> file = git_commands::config_file(rest);
            if (!file) return std::nullopt;
            form += " " + std::string(*file);
        }
        if (at == 0) return "git " + form;
        return joined(words);
    }
    if (!inert(words[at], arguments)) return std::nullopt;
    return joined(words);
}

}  // namespace lumvane::assistant::chat::bash_scopes
