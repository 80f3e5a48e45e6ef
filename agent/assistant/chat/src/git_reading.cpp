// The git command lines known only to read: each subcommand with the options
// it may carry. Anything else is treated as a change to the repository.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/git_commands.h"

namespace lumvane::assistant::chat::git_commands {

namespace {

using Words = std::vector<std::string_view>;

// The revision and diff options of log, show and diff, which git takes only
// by their exact names. Left out on purpose: "output" (writes a file),
// "ext-diff" and "textconv" (run configured programs), "show-signature" (runs
// gpg), "remerge-diff" (writes objects) and "stdin".
constexpr std::string_view kLogOptions[] = {
    "abbrev",
    "abbrev-commit",
    "after",
    "all",
    "all-match",
    "ancestry-path",
    "anchored",
    "author",
    "author-date-order",
    "basic-regexp",
    "before",
    "binary",
    "boundary",
    "branches",
    "break-rewrites",
    "cached",
    "cc",
    "check",
    "cherry",
    "cherry-mark",
    "cherry-pick",
    "children",
    "color",
    "color-moved",
    "color-words",
    "combined-all-paths",
    "committer",
    "compact-summary",
    "date",
    "date-order",
    "dd",
    "decorate",
    "decorate-refs",
    "decorate-refs-exclude",
    "dense",
    "diff-algorithm",
    "diff-filter",
    "diff-merges",
    "dirstat",
    "do-walk",
    "dst-prefix",
    "encoding",
    "exclude",
    "exit-code",
    "expand-tabs",
    "extended-regexp",
    "find-copies",
    "find-copies-harder",
    "find-renames",
    "first-parent",
    "fixed-strings",
    "follow",
    "format",
    "full-diff",
    "full-history",
    "full-index",
    "function-context",
    "glob",
    "graph",
    "grep",
    "histogram",
    "ignore-all-space",
    "ignore-blank-lines",
    "ignore-cr-at-eol",
    "ignore-space-at-eol",
    "ignore-space-change",
    "ignore-submodules",
    "indent-heuristic",
    "inter-hunk-context",
    "invert-grep",
    "irreversible-delete",
    "left-only",
    "left-right",
    "log-size",
    "mailmap",
    "max-count",
    "max-parents",
    "merge",
    "merge-base",
    "merges",
    "min-parents",
    "minimal",
    "name-only",
    "name-status",
    "no-abbrev",
    "no-abbrev-commit",
    "no-color",
    "no-color-moved",
    "no-decorate",
    "no-diff-merges",
    "no-expand-tabs",
    "no-ext-diff",
    "no-index",
    "no-indent-heuristic",
    "no-mailmap",
    "no-max-parents",
    "no-merges",
    "no-min-parents",
    "no-notes",
    "no-patch",
    "no-prefix",
    "no-relative",
    "no-rename-empty",
    "no-renames",
    "no-textconv",
    "no-use-mailmap",
    "no-walk",
    "not",
    "notes",
    "numstat",
    "oneline",
    "parents",
    "patch",
    "patch-with-raw",
    "patch-with-stat",
    "patience",
    "perl-regexp",
    "pickaxe-all",
    "pickaxe-regex",
    "pretty",
    "quiet",
    "raw",
    "reflog",
    "regexp-ignore-case",
    "relative",
    "relative-date",
    "remotes",
    "rename-empty",
    "reverse",
    "right-only",
    "shortstat",
    "show-linear-break",
    "show-notes",
    "show-pulls",
    "simplify-by-decoration",
    "simplify-merges",
    "since",
    "single-worktree",
    "skip",
    "source",
    "sparse",
    "src-prefix",
    "staged",
    "stat",
    "summary",
    "tags",
    "text",
    "topo-order",
    "unified",
    "until",
    "use-mailmap",
    "walk-reflogs",
    "word-diff",
    "word-diff-regex",
};

// How one reading subcommand may be written.
struct Form {
    std::string_view name;
    // Its own long options, without the dashes, which git also takes by any
    // unique prefix. A trailing "=" marks one that always takes a value:
    // without "=value" the next word is that value.
    std::vector<std::string_view> options;
    // One-letter options without a value.
    std::string_view flags;
    // One-letter options whose value is the rest of the word.
    std::string_view valued;
    // The log family's options (exact names), "-<number>" included.
    bool log_options = false;
    // Whether git reads every word after the first that is no option as an
    // argument, options or not (`git config x.y --global` sets x.y).
    bool stops_at_argument = false;
};

const std::vector<Form>& forms() {
    static const std::vector<Form> kForms = {
        {"status",
         {"verbose", "short", "branch", "show-stash", "ahead-behind", "porcelain", "long", "null",
          "untracked-files", "ignored", "ignore-submodules", "column", "no-column", "renames",
          "no-renames", "find-renames"},
         "vsbz",
         "uM"},
        {"log", {}, "pusmcrtRwbaiEFPWgDz", "nSGLUMCBl", true},
        {"show", {}, "pusmcrtRwbaiEFPWgDz", "nSGLUMCBl", true},
        {"diff", {}, "pusmcrtRwbaiEFPWDz", "SGUMCBl", true},
        {"shortlog", {"committer", "numbered", "summary", "email", "group="}, "cnse", "w", true},
        {"blame",
         {"incremental", "root", "show-stats", "progress", "score-debug", "show-name",
          "show-number", "porcelain", "line-porcelain", "show-email", "ignore-rev=",
          "ignore-revs-file=", "color-lines", "color-by-age", "minimal", "contents=", "abbrev"},
         "bfnpctlsew",
         "SCML",
         true},
        {"grep",
         {"cached",
          "no-index",
          "untracked",
          "exclude-standard",
          "recurse-submodules",
          "invert-match",
          "ignore-case",
          "word-regexp",
          "text",
          "recursive",
          "max-depth=",
          "extended-regexp",
          "basic-regexp",
          "fixed-strings",
          "perl-regexp",
          "line-number",
          "column",
          "full-name",
          "files-with-matches",
          "name-only",
          "files-without-match",
          "null",
          "only-matching",
          "count",
          "color",
          "no-color",
          "break",
          "heading",
          "context=",
          "before-context=",
          "after-context=",
          "threads=",
          "show-function",
          "function-context",
          "and",
          "or",
          "not",
          "quiet",
          "all-match",
          "max-count=",
          "index"},
         "viwaIrEGFPnhHlLzocpWq",
         "CBAfem"},
        {"ls-files",
         {"cached",           "deleted",       "modified",
          "others",           "ignored",       "stage",
          "killed",           "directory",     "eol",
          "empty-directory",  "unmerged",      "resolve-undo",
          "exclude=",         "exclude-from=", "exclude-per-directory=",
          "exclude-standard", "full-name",     "recurse-submodules",
          "error-unmatch",    "with-tree=",    "abbrev",
          "deduplicate",      "sparse",        "format="},
         "ztvfcdmoisku",
         "xX"},
        {"ls-tree",
         {"long", "name-only", "name-status", "object-only", "full-name", "full-tree",
          "format=", "abbrev"},
         "drtzl",
         ""},
        {"describe",
         {"contains", "all", "tags", "long", "first-parent", "abbrev", "exact-match",
          "candidates=", "match=", "exclude=", "always", "dirty", "broken"},
         "",
         ""},
        {"cat-file", {"allow-unknown-type", "use-mailmap", "mailmap"}, "epts", ""},
        {"merge-base", {"all", "octopus", "independent", "is-ancestor", "fork-point"}, "a", ""},
        {"show-ref",
         {"tags", "heads", "verify", "head", "dereference", "hash", "abbrev", "quiet"},
         "dsq",
         ""},
        {"branch",
         {"list", "all", "remotes", "verbose", "show-current", "no-color", "sort=", "format="},
         "larv",
         ""},
        {"tag", {"list", "sort=", "format=", "no-color", "ignore-case"}, "li", "n"},
        {"help", {}, "", ""},
        {"version", {"build-options"}, "", ""},
        {"config",
         {"global",      "system",  "local",      "worktree",     "file=",       "blob=",
          "get",         "get-all", "get-regexp", "get-urlmatch", "list",        "fixed-value",
          "type=",       "bool",    "int",        "bool-or-int",  "bool-or-str", "path",
          "expiry-date", "null",    "name-only",  "includes",     "no-includes", "show-origin",
          "show-scope",  "default="},
         "lz",
         "f",
         false,
         true},
    };
    return kForms;
}

// rev-parse reads its options by their exact names, one by one.
constexpr std::string_view kRevParseOptions[] = {
    "abbrev-ref",
    "absolute-git-dir",
    "after",
    "all",
    "before",
    "branches",
    "default",
    "disambiguate",
    "exclude",
    "flags",
    "git-common-dir",
    "git-dir",
    "git-path",
    "glob",
    "is-bare-repository",
    "is-inside-git-dir",
    "is-inside-work-tree",
    "is-shallow-repository",
    "local-env-vars",
    "no-flags",
    "no-revs",
    "not",
    "path-format",
    "quiet",
    "remotes",
    "revs-only",
    "shared-index-path",
    "short",
    "show-cdup",
    "show-object-format",
    "show-prefix",
    "show-superproject-working-tree",
    "show-toplevel",
    "since",
    "sq",
    "symbolic",
    "symbolic-full-name",
    "tags",
    "until",
    "verify",
};

template <class List>
bool has_exact(const List& list, std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// A long option of `form` as git would take it: the exact name, else the one
// own option it abbreviates. Several candidates make git refuse the line, and
// nothing is taken for them either. Gives the name and whether it takes a
// value.
std::optional<std::pair<std::string_view, bool>> long_option(const Form& form,
                                                             std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::optional<std::pair<std::string_view, bool>> found;
    int candidates = 0;
    for (std::string_view option : form.options) {
        const bool valued = option.ends_with('=');
        if (valued) option.remove_suffix(1);
        if (option == name) return std::pair{option, valued};
        if (option.starts_with(name)) {
            found = std::pair{option, valued};
            ++candidates;
        }
    }
    if (form.log_options && has_exact(kLogOptions, name)) return std::pair{name, false};
    if (candidates == 1) return found;
    return std::nullopt;
}

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words of a command line of `form`, read as git reads them: the
// options it names (long ones by their full name, short ones as one letter)
// and the other words. Nothing when a word is not one of the form's options.
struct Reading {
    std::vector<std::string_view> options;
    Words others;
    bool has(std::string_view option) const {
        return std::find(options.begin(), options.end(), option) != options.end();
    }
};

std::optional<Reading> read_words(const Form& form, const Words& words) {
    Reading out;
    for (size_t k = 0; k < words.size(); ++k) {
        std::string_view w = words[k];
        if (w == "--" || w == "--end-of-options") {
            out.others.insert(out.others.end(), words.begin() + k + 1, words.end());
            break;
        }
        if (w.starts_with("--")) {
            std::string_view name = w.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string_view::npos) name = name.substr(0, eq);
            const auto option = long_option(form, name);
            if (!option) return std::nullopt;
            out.options.push_back(option->first);
            if (option->second && eq == std::string_view::npos) ++k;
            continue;
        }
        if (w.size() > 1 && w[0] == '-') {
            if (form.log_options && digits(w.substr(1))) continue;
            for (size_t c = 1; c < w.size(); ++c) {
                const char letter = w[c];
                if (form.flags.find(letter) != std::string_view::npos) {
                    out.options.push_back(w.substr(c, 1));
                } else if (form.valued.find(letter) != std::string_view::npos) {
                    out.options.push_back(w.substr(c, 1));
                    break;
                } else {
                    return std::nullopt;
                }
            }
            continue;
        }
        if (form.stops_at_argument) {
            out.others.insert(out.others.end(), words.begin() + k, words.end());
            break;
        }
        out.others.push_back(w);
    }
    return out;
}

// `git remote`: the list (with -v), `show` and `get-url`.
bool remote_reads(const Words& words) {
    size_t k = 0;
    while (k < words.size() && words[k].starts_with('-')) {
        const std::string_view w = words[k];
        const bool verbose = w == "-v" || w == "-vv" ||
                             (w.size() > 2 && w.starts_with("--") &&
                              std::string_view("verbose").starts_with(w.substr(2)));
        if (!verbose) return false;
        ++k;
    }
    if (k == words.size()) return true;
    const std::string_view verb = words[k];
    const Words rest(words.begin() + k + 1, words.end());
    if (verb == "show") return read_words(Form{"show", {}, "n", ""}, rest).has_value();
    if (verb == "get-url")
        return read_words(Form{"get-url", {"push", "all"}, "", ""}, rest).has_value();
    return false;
}

// `git reflog` alone, `git reflog show …` or with options first: the log.
bool reflog_reads(const Words& words) {
    if (words.empty()) return true;
    static const Form kShow{"reflog", {}, "pusmcrtRwbaiEFPWgDz", "nSGLUMCBl", true};
    if (words[0] == "show")
        return read_words(kShow, Words(words.begin() + 1, words.end())).has_value();
    if (words[0].starts_with('-')) return read_words(kShow, words).has_value();
    return false;
}

// `git worktree list`.
bool worktree_reads(const Words& words) {
    if (words.empty() || words[0] != "list") return false;
    const auto r = read_words(Form{"worktree", {"porcelain", "verbose"}, "vz", ""},
                              Words(words.begin() + 1, words.end()));
    return r && r->others.empty();
}

bool rev_parse_reads(const Words& words) {
    for (std::string_view w : words) {
        if (w == "--" || w == "--end-of-options") return true;
        if (w == "-q") continue;
        if (w.starts_with("--")) {
            std::string_view name = w.substr(2);
            name = name.substr(0, name.find('='));
            if (!has_exact(kRevParseOptions, name)) return false;
        } else if (w.starts_with('-') && w.size() > 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool reads(std::string_view subcommand, const Words& words) {
    if (subcommand == "remote") return remote_reads(words);
    if (subcommand == "reflog") return reflog_reads(words);
    if (subcommand == "rev-parse") return rev_parse_reads(words);
    if (subcommand == "worktree") return worktree_reads(words);
    const auto form = std::find_if(forms().begin(), forms().end(),
                                   [&](const Form& f) { return f.name == subcommand; });
    if (form == forms().end()) return false;
    const std::optional<Reading> r = read_words(*form, words);
    if (!r) return false;
    // Given names, these create or rename; only listing takes patterns.
    if (subcommand == "branch" || subcommand == "tag")
        return r->others.empty() || r->has("list") || r->has("l");
    if (subcommand == "config") {
        for (std::string_view action :
             {"get", "get-all", "get-regexp", "get-urlmatch", "list", "l"})
            if (r->has(action)) return true;
        // `git config section.key` reads; a second word would set it, and a
        // word without a dot is one of the newer form's verbs.
        return r->others.size() == 1 && r->others[0].find('.') != std::string_view::npos;
    }
    return true;
}

namespace {

// A reading line of `git config`, its words read as git reads them.
std::optional<Reading> config_reading(const Words& words) {
    if (!reads("config", words)) return std::nullopt;
    const auto form = std::find_if(forms().begin(), forms().end(),
                                   [](const Form& f) { return f.name == "config"; });
    return read_words(*form, words);
}

// A long option that git may take for one of `names`: the exact name or a
// prefix of it (an ambiguous prefix only makes git fail).
bool names_option(std::string_view word, std::initializer_list<std::string_view> names) {
    if (!word.starts_with("--")) return false;
    const std::string_view name = word.substr(2, word.find('=') - 2);
    return !name.empty() && std::any_of(names.begin(), names.end(),
                                        [&](std::string_view n) { return n.starts_with(name); });
}

}  // namespace

std::optional<std::string_view> config_file(const Words& words) {
    const std::optional<Reading> r = config_reading(words);
    if (!r) return std::nullopt;
    // With a file of its own, git follows that file's includes only when
    // told to (`--includes`), and they may lead anywhere.
    for (std::string_view other : {"global", "system", "file", "f", "blob", "includes"})
        if (r->has(other)) return std::nullopt;
    const bool local = r->has("local");
    const bool worktree = r->has("worktree");
    if (local == worktree) return std::nullopt;
    return local ? "--local" : "--worktree";
}

bool config_reaches_user_files(const Words& words) {
    if (const std::optional<Reading> r = config_reading(words)) {
        for (std::string_view user : {"global", "system", "includes"})
            if (r->has(user)) return true;
        for (std::string_view own : {"local", "worktree", "file", "f", "blob"})
            if (r->has(own)) return false;
        return true;
    }
    // Any other line, the newer `get`, `list`, `set`… included: every word
    // that git may take for one of these options, wherever it stands.
    const auto end = std::find(words.begin(), words.end(), "--");
    if (std::any_of(words.begin(), end, [](std::string_view w) {
            return names_option(w, {"global", "system", "includes"});
        }))
        return true;
    const auto verb =
        std::find_if(words.begin(), end, [](std::string_view w) { return !w.starts_with('-'); });
    if (verb == end || (*verb != "get" && *verb != "list")) return false;
    return std::none_of(words.begin(), end, [](std::string_view w) {
        return w == "-f" || names_option(w, {"local", "worktree", "file", "blob"});
    });
}

bool reads_outside(std::string_view subcommand, const Words& words) {
    // Given such a path, `git diff` compares the files outside git; the
    // other forms refuse it.
    auto outside_path = [](std::string_view w) {
        if (w.starts_with('/')) return true;
        for (size_t at = 0; at <= w.size();) {
            const size_t end = std::min(w.find('/', at), w.size());
            if (w.substr(at, end - at) == "..") return true;
            at = end + 1;
        }
        return false;
    };
    if (std::any_of(words.begin(), words.end(),
                    [&](std::string_view w) { return !w.starts_with('-') && outside_path(w); }))
        return true;
    // The options that name a file to read, by the name `read_words` gives.
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kFiles = {
        {"diff", {"no-index"}},
        {"config", {"file", "f", "blob"}},
        {"blame", {"contents", "ignore-revs-file", "S"}},
        {"grep", {"f"}},
        {"ls-files", {"exclude-from", "X"}},
    };
    for (const auto& [name, options] : kFiles) {
        if (name != subcommand) continue;
        const auto form = std::find_if(forms().begin(), forms().end(),
                                       [&](const Form& f) { return f.name == subcommand; });
        const std::optional<Reading> r = read_words(*form, words);
        return !r || std::any_of(options.begin(), options.end(),
                                 [&](std::string_view o) { return r->has(o); });
    }
    return false;
}

std::vector<std::string_view> own_options(std::string_view subcommand) {
    std::vector<std::string_view> names;
    for (const Form& f : forms()) {
        if (f.name != subcommand) continue;
        for (std::string_view o : f.options) {
            if (o.ends_with('=')) o.remove_suffix(1);
            names.push_back(o);
        }
    }
    return names;
}

}  // namespace lumvane::assistant::chat::git_commands
