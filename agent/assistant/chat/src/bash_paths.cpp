#include "assistant/chat/bash_paths.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "archive_entries.h"
#include "assistant/chat/link_reads.h"
#include "assistant/chat/places.h"
#include "shell_text.h"

namespace lumvane::assistant::chat::bash_paths {

namespace fs = std::filesystem;

namespace {

using shell_text::Simple;
using shell_text::Word;

// Shell text inside a word (`sh -c '…'`, `python3 -c "…"`) and
// here-documents are read as commands of their own, this deep at most.
constexpr int kNesting = 3;
// How many entries the folders looked through below may hold in all, for one
// command.
constexpr size_t kWalkLimit = 20000;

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

// What a word names once the shell has made its braces' words and, when it
// `globs`, matched its pattern (at most the first 500 names of each; `cut`
// tells when there were more); a pattern that matches nothing names itself.
// `start` is the folder a relative word is taken from.
std::vector<fs::path> matches(const fs::path& start, const std::string& word, bool globs,
                              bool& cut) {
    std::vector<std::string> words;
    brace_words(word, words, cut);
    std::vector<fs::path> out;
    for (const std::string& w : words) {
        if (!globs || w.find_first_of("*?[") == std::string::npos) {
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

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Programs that look only at the names of what a folder holds, or at the
// folder itself: a folder they are given reaches nothing below it.
bool names_only(std::string_view program, const std::vector<std::string_view>& arguments) {
    static constexpr std::string_view kPrograms[] = {
        "ls",       "du",       "stat",    "tree",  "find",  "fd",    "fdfind", "cd", "pushd",
        "popd",     "echo",     "printf",  "mkdir", "rmdir", "touch", "test",   "[",  "realpath",
        "readlink", "basename", "dirname", "pwd",   "file",  "which", "type"};
    if (std::find(std::begin(kPrograms), std::end(kPrograms), program) == std::end(kPrograms))
        return false;
    // Unless told to act on what they find.
    return std::none_of(arguments.begin(), arguments.end(), [&](std::string_view a) {
        if (program == "find")
            for (std::string_view acting : {"-exec", "-execdir", "-ok", "-okdir", "-delete",
                                            "-fprint", "-fprint0", "-fprintf", "-fls"})
                if (a == acting) return true;
        return (program == "fd" || program == "fdfind") &&
               (a.starts_with("-x") || a.starts_with("-X") || a.starts_with("--exec"));
    });
}

class Judge {
  public:
    Judge(const fs::path& folder, const std::vector<fs::path>& places)
        : root_(places::real_location(folder)), places_(places) {}

    // One path a word names, absolute; with `below`, what a folder holds
    // counts as well.
    void path(const fs::path& absolute, bool below) {
        if (plain_device(absolute.native())) return;
        const fs::path lexical = without_dots(absolute);
        // The system walks ".." after a link from where the link leads; a
        // program may first drop it as text: both readings count, and a link
        // that leads nowhere yet leads where the file would be made.
        const std::optional<fs::path> walked = places::place_location(absolute);
        const std::optional<fs::path> written = places::place_location(lexical);
        const std::optional<fs::path> readings[] = {lexical, walked, written};
        for (const std::optional<fs::path>& p : readings)
            if (p && guarded(*p)) return protect(walked ? *walked : *p);
        if (below)
            for (const std::optional<fs::path>& p : readings)
                if (p && holds(*p)) return protect(walked ? *walked : *p);
        // Through /proc a path leads where the program stands: as written.
        std::optional<fs::path> proc = places::proc_location(absolute);
        if (!proc) proc = places::proc_location(lexical);
        if (proc) {
            r_.unsure = true;
            return add(*proc, false);
        }
        struct stat st {};
        if (::lstat(absolute.c_str(), &st) != 0 || !walked) return;
        if (!inside(*walked)) add(*walked, false);
    }

    // Where a file copied or unpacked lands: only a protected place counts.
    void landing(const fs::path& absolute) {
        const fs::path lexical = without_dots(absolute);
        const std::optional<fs::path> walked = places::place_location(absolute);
        const std::optional<fs::path> written = places::place_location(lexical);
        for (const std::optional<fs::path>& p : {std::optional<fs::path>(lexical), walked, written})
            if (p && guarded(*p)) return protect(walked ? *walked : *p);
    }

    // Whether `folder` is one that holds a protected place.
    bool holds(const fs::path& folder) const {
        if (!is_folder(folder)) return false;
        return std::any_of(places_.begin(), places_.end(), [&](const fs::path& place) {
            return place != folder && lies_under(place, folder);
        });
    }

    void protect(const fs::path& shown) {
        r_.protected_place = true;
        if (!inside(shown)) add(shown, true);
    }

    void unknown(const std::string& written) {
        r_.unsure = true;
        if (std::find(r_.unknown.begin(), r_.unknown.end(), written) == r_.unknown.end())
            r_.unknown.push_back(written);
    }

    void unsure() { r_.unsure = true; }

    // The links below `folder` that a program following them meets: in the
    // work tree, each that leads out; elsewhere, each that leads to a
    // protected place. Links to folders inside are followed.
    void follow_below(const fs::path& folder) {
        const std::optional<fs::path> real = places::real_location(folder);
        const bool here = real && inside(*real);
        walk(folder, [&](const fs::path& entry, const struct stat& st) {
            if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode);
            if (here) {
                path(entry, true);
            } else {
                landing(entry);
                holds_protected(entry);
            }
            const std::optional<fs::path> target = places::real_location(entry);
            return target && inside(*target) && is_folder(*target);
        });
    }

    // What copying `source`'s tree into `folder` writes there.
    void land_tree(const fs::path& source, const fs::path& folder) {
        const bool whole = walk(source, [&](const fs::path& entry, const struct stat& st) {
            landing(folder / entry.lexically_relative(source));
            return S_ISDIR(st.st_mode);
        });
        if (!whole && holds(folder)) protect(folder);
    }

    bool inside(const fs::path& p) const { return root_ && lies_under(p, *root_); }

    Reached result() && { return std::move(r_); }

  private:
    bool guarded(const fs::path& p) const {
        return std::any_of(places_.begin(), places_.end(),
                           [&](const fs::path& place) { return lies_under(p, place); });
    }

    void holds_protected(const fs::path& entry) {
        if (const auto target = places::real_location(entry); target && holds(*target))
            protect(*target);
    }

    void add(const fs::path& p, bool first) {
        if (std::find(r_.outside.begin(), r_.outside.end(), p.native()) != r_.outside.end()) return;
        const auto at = first ? r_.outside.begin() + static_cast<std::ptrdiff_t>(protected_count_++)
                              : r_.outside.end();
        r_.outside.insert(at, p.native());
    }

    // Visits each entry below `folder` (lstat), going into those `visit`
    // says; false when the entries left for this command ran out first.
    template <class Visit>
    bool walk(const fs::path& folder, Visit visit) {
        std::set<std::pair<dev_t, ino_t>> seen;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        seen.insert({st.st_dev, st.st_ino});
        std::vector<fs::path> todo = {folder};
        while (!todo.empty()) {
            const fs::path at = std::move(todo.back());
            todo.pop_back();
            std::error_code ec;
            for (fs::directory_iterator it(at, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec)) {
                if (++walked_ > kWalkLimit) {
                    r_.unsure = true;
                    return false;
                }
                struct stat entry {};
                if (::lstat(it->path().c_str(), &entry) != 0) continue;
                if (!visit(it->path(), entry)) continue;
                struct stat into {};
                if (::stat(it->path().c_str(), &into) == 0 && S_ISDIR(into.st_mode) &&
                    seen.insert({into.st_dev, into.st_ino}).second)
                    todo.push_back(it->path());
            }
        }
        return true;
    }

    std::optional<fs::path> root_;
    const std::vector<fs::path>& places_;
    Reached r_;
    size_t protected_count_ = 0;
    size_t walked_ = 0;
};

// What one reading of a command shares: where relative paths start (the
// folder, then each folder a `cd` goes to; every one of them counts for
// every word, whatever the order).
struct Reading {
    Judge& judge;
    const shell_text::Known& known;
    std::vector<fs::path>& bases;
};

// The paths a word names.
std::vector<fs::path> resolved(const Word& w, const Reading& r) {
    std::vector<fs::path> out;
    // Names left unread could lead anywhere.
    bool cut = false;
    const std::vector<std::string> parts = named_in(w.value);
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string text = parts[k];
        // A path from the home folder that the shell left as it is (quoted,
        // or an option's value: `--output=~/x`, `-f~/x`, `'$HOME/x'`) may
        // be expanded by the program itself (`jq -L "~/x"`).
        for (std::string_view lead : {"~", "$HOME", "${HOME}"}) {
            const std::string_view rest =
                std::string_view(text).substr(text.starts_with(lead) ? lead.size() : text.size());
            if (!text.starts_with(lead) || !(rest.empty() || rest.starts_with('/')) ||
                r.known.home.empty())
                continue;
            if (k == 0)
                for (fs::path& each : matches({}, r.known.home + std::string(rest), false, cut))
                    out.push_back(std::move(each));
            else
                text = r.known.home + std::string(rest);
            break;
        }
        if (text.empty()) continue;
        const bool globs = k == 0 ? w.globs : text.find_first_of("*?[") != std::string::npos;
        const std::string& shape = k == 0 && w.globs ? w.pattern : text;
        const std::vector<fs::path> starts =
            fs::path(text).is_absolute() ? std::vector<fs::path>{fs::path()} : r.bases;
        for (const fs::path& start : starts)
            for (fs::path& each : matches(start, shape, globs, cut)) out.push_back(std::move(each));
    }
    if (cut) r.judge.unsure();
    return out;
}

// Where the program's name stands in a simple command: past assignments
// and redirections.
std::optional<size_t> program_at(const Simple& simple) {
    for (size_t i = 0; i < simple.size(); ++i)
        if (!simple[i].redirected && !assignment(simple[i].value)) return i;
    return std::nullopt;
}

std::string program_name(const Word& w) {
    const size_t slash = w.value.rfind('/');
    return slash == std::string::npos ? w.value : w.value.substr(slash + 1);
}

void change_folder(const Simple& simple, Reading& r) {
    const std::optional<size_t> p = program_at(simple);
    if (!p) return;
    const std::string program = program_name(simple[*p]);
    if (program != "cd" && program != "pushd") return;
    for (size_t i = *p + 1; i < simple.size(); ++i) {
        const Word& w = simple[i];
        if (w.redirected || w.value.starts_with('-')) continue;
        if (w.unknown || w.value.empty()) return;
        const fs::path next =
            fs::path(w.value).is_absolute() ? fs::path(w.value) : r.bases.back() / w.value;
        if (is_folder(next)) r.bases.push_back(without_dots(next));
        return;
    }
    if (simple.size() == *p + 1 && !r.known.home.empty()) r.bases.push_back(r.known.home);
}

// The words a copy or an unpacking writes into, judged by what lands there,
// and what is unpacked.
struct Writes {
    std::set<size_t> into;
    std::vector<size_t> archives;
    bool unpacks = false;
    // The names of the entries are changed on the way (`tar --transform`).
    bool renames = false;
};

// tar's one-letter options that take a value.
constexpr std::string_view kTarValued = "bCfFgHIKLNTVX";

Writes tar_writes(const Simple& s, size_t p) {
    Writes w;
    std::vector<size_t> files;
    std::vector<char> waiting;  // letters of the old form, their values ahead
    auto take = [&](char letter, size_t at) {
        if (letter == 'C') w.into.insert(at);
        if (letter == 'f') files.push_back(at);
    };
    size_t i = p + 1;
    if (i < s.size() && !s[i].value.starts_with('-')) {
        for (char c : s[i].value) {
            if (c == 'x') w.unpacks = true;
            if (kTarValued.find(c) != std::string_view::npos) waiting.push_back(c);
        }
        ++i;
    }
    for (; i < s.size(); ++i) {
        if (s[i].redirected) continue;
        const std::string& v = s[i].value;
        if (!waiting.empty()) {
            take(waiting.front(), i);
            waiting.erase(waiting.begin());
            continue;
        }
        if (v == "--") break;
        if (v.starts_with("--")) {
            const std::string name = v.substr(0, v.find('='));
            const bool valued = name.size() < v.size();
            auto abbreviates = [&](std::string_view full, size_t shortest) {
                return name.size() >= shortest && full.starts_with(name);
            };
            if (abbreviates("--extract", 4) || name == "--get") w.unpacks = true;
            if (abbreviates("--transform", 4) || abbreviates("--xform", 3)) w.renames = true;
            const char letter = abbreviates("--directory", 5) ? 'C' : name == "--file" ? 'f' : 0;
            if (letter && !valued && i + 1 < s.size()) take(letter, ++i);
            if (letter && valued) take(letter, i);
            continue;
        }
        if (!v.starts_with('-')) continue;
        for (size_t c = 1; c < v.size(); ++c) {
            if (v[c] == 'x') w.unpacks = true;
            if (kTarValued.find(v[c]) == std::string_view::npos) continue;
            if (c + 1 < v.size())
                take(v[c], i);
            else if (i + 1 < s.size())
                take(v[c], ++i);
            break;
        }
    }
    if (w.unpacks)
        w.archives = files;
    else
        w.into.clear();
    return w;
}

Writes unzip_writes(const Simple& s, size_t p) {
    Writes w;
    w.unpacks = true;
    for (size_t i = p + 1; i < s.size(); ++i) {
        const std::string& v = s[i].value;
        if (s[i].redirected) continue;
        if (v == "-d" || v == "-P") {
            if (v == "-d" && i + 1 < s.size()) w.into.insert(i + 1);
            ++i;
        } else if (v.starts_with("-d")) {
            w.into.insert(i);
        } else if (!v.starts_with('-') && w.archives.empty()) {
            w.archives.push_back(i);
        }
    }
    return w;
}

// cp, mv, install, ln, rsync: the folder they copy into, `-t`'s or the
// last one named.
Writes copy_writes(const Simple& s, size_t p) {
    Writes w;
    std::optional<size_t> last;
    for (size_t i = p + 1; i < s.size(); ++i) {
        const std::string& v = s[i].value;
        if (s[i].redirected) continue;
        if (v == "-t" || v == "--target-directory") {
            if (i + 1 < s.size()) w.into.insert(i + 1);
            ++i;
        } else if (v.starts_with("--target-directory=") || (v.starts_with("-t") && v.size() > 2)) {
            w.into.insert(i);
        } else if (!v.starts_with('-')) {
            last = i;
        }
    }
    if (w.into.empty() && last) w.into.insert(*last);
    return w;
}

Writes writes_of(const std::string& program, const Simple& s, size_t p) {
    if (program == "tar") return tar_writes(s, p);
    if (program == "unzip") return unzip_writes(s, p);
    for (std::string_view copier : {"cp", "mv", "install", "ln", "rsync"})
        if (program == copier) return copy_writes(s, p);
    return {};
}

// The first regular file a word names, for an archive (`unzip a` reads
// `a.zip` too).
std::optional<fs::path> archive_file(const Word& w, const Reading& r, bool zip) {
    for (const fs::path& p : resolved(w, r))
        for (const fs::path& each : {p, fs::path(p.native() + ".zip")}) {
            std::error_code ec;
            if (fs::is_regular_file(each, ec)) return each;
            if (!zip) break;
        }
    return std::nullopt;
}

// What an unpacking writes into each of its folders (the command's own when
// it names none): where each entry lands, or, when the archive cannot be
// read, a folder that holds a protected place, which it may reach.
void unpack(const Simple& s, const Writes& w, const std::string& program, Reading& r) {
    std::vector<fs::path> folders;
    for (size_t i : w.into)
        for (const fs::path& p : resolved(s[i], r)) folders.push_back(p);
    if (w.into.empty()) folders = r.bases;
    std::optional<std::vector<std::string>> entries;
    if (w.archives.size() == 1 && !w.renames)
        if (const auto file = archive_file(s[w.archives[0]], r, program == "unzip"))
            entries = archive_entries::entries(*file);
    for (const fs::path& folder : folders) {
        if (!entries) {
            if (r.judge.holds(folder)) {
                r.judge.protect(folder);
                r.judge.unsure();
            }
            continue;
        }
        // Each entry, and each of its ends, as `--strip-components` and
        // `unzip -j` make it.
        for (const std::string& entry : *entries) {
            const fs::path name = fs::path(entry).relative_path();
            for (auto from = name.begin(); from != name.end(); ++from) {
                fs::path end;
                for (auto it = from; it != name.end(); ++it) end /= *it;
                if (!end.empty()) r.judge.landing(folder / end);
            }
        }
    }
}

// The program that follows links, when the command or one it starts
// (`timeout 5 grep -R …`, `xargs rg -L …`, whatever the wrapper) does: each
// word from the program on is taken for a program, with the words after
// it, up to a git.
std::optional<std::string> follows_somewhere(const Simple& simple, size_t program) {
    for (size_t at = program; at < simple.size(); ++at) {
        if (simple[at].redirected) continue;
        const std::string name = program_name(simple[at]);
        // git reads links as links, and its later words (`git diff`,
        // `git grep`) name its own commands, not programs.
        if (name == "git") return std::nullopt;
        std::vector<std::string_view> arguments;
        for (size_t i = at + 1; i < simple.size(); ++i)
            if (!simple[i].redirected) arguments.push_back(simple[i].value);
        if (link_reads::follows_links(name, arguments)) return name;
    }
    return std::nullopt;
}

void judge_simple(const Simple& simple, Reading& r, bool counts_unknown) {
    const std::optional<size_t> p = program_at(simple);
    std::string program;
    std::vector<std::string_view> arguments;
    if (p) {
        program = program_name(simple[*p]);
        for (size_t i = *p + 1; i < simple.size(); ++i)
            if (!simple[i].redirected) arguments.push_back(simple[i].value);
    }
    const bool looks = names_only(program, arguments);
    const Writes writes = p ? writes_of(program, simple, *p) : Writes{};
    std::vector<fs::path> named;
    // What a copy copies, and how each was written.
    std::vector<std::pair<fs::path, std::string>> sources;
    std::vector<fs::path> targets;
    for (size_t i = 0; i < simple.size(); ++i) {
        const Word& w = simple[i];
        if (w.unknown && counts_unknown) r.judge.unknown(w.written);
        // A program word the shell expands (`{cat,../x}`, `/???/cat`) holds
        // arguments too.
        if (p && i == *p && !w.globs && w.value.find('{') == std::string::npos) continue;
        const bool into = writes.into.contains(i);
        const bool below = !w.redirected && !looks && !into;
        for (fs::path& each : resolved(w, r)) {
            r.judge.path(each, below);
            if (into)
                targets.push_back(each);
            else if (!w.redirected && !w.value.starts_with('-'))
                sources.emplace_back(each, w.value);
            named.push_back(std::move(each));
        }
    }
    if (const std::optional<std::string> follower =
            p ? follows_somewhere(simple, *p) : std::nullopt) {
        bool any = false;
        for (const fs::path& each : named)
            if (is_folder(each)) {
                r.judge.follow_below(each);
                any = true;
            }
        // Searches and listings given no folder look through the one they
        // stand in; diff compares only what it is given.
        if (!any && *follower != "diff")
            for (const fs::path& base : r.bases) r.judge.follow_below(base);
    }
    if (writes.unpacks) {
        unpack(simple, writes, program, r);
    } else {
        // A folder copied brings what it holds, under its name, straight
        // into the folder copied into (`rsync a/ ~/`, `cp -r a/. ~`), or
        // under the path as written (`cp --parents`, `rsync -R`).
        for (const fs::path& target : targets) {
            if (!is_folder(target)) continue;
            for (const auto& [source, written] : sources) {
                const fs::path name = without_dots(source).filename();
                if (!is_folder(source) || name.empty() || name == "..") continue;
                if (name != ".") r.judge.land_tree(source, target / name);
                r.judge.land_tree(source, target);
                const fs::path as_written = without_dots(written);
                if (as_written.is_relative() && !as_written.empty() && *as_written.begin() != "..")
                    r.judge.land_tree(source, target / as_written);
            }
        }
    }
    // A file copied, moved or linked into a folder takes its name there
    // (`cp .bashrc ~`, `mv x/.npmrc ~/`): each folder named, with the name
    // of every other path.
    if (named.size() > 64) return;
    for (const fs::path& folder : named) {
        if (!is_folder(folder)) continue;
        for (const fs::path& other : named) {
            const fs::path name = without_dots(other).filename();
            if (&other != &folder && !name.empty() && name != "." && name != "..")
                r.judge.path(folder / name, false);
        }
    }
}

bool holds_shell_text(const std::string& value) {
    return value.find_first_of(" \t\n;&|<>()`'\"") != std::string::npos;
}

// Reads `command`'s words into the judge. Words whose place cannot be told
// count only in the command itself and in the commands the shell runs for
// it (`$(…)`), not in text read as commands on a guess.
void read_command(std::string_view command, Reading& r, int depth, bool counts_unknown) {
    const shell_text::Text text = shell_text::read(command, r.known);
    for (const Simple& simple : text.commands) change_folder(simple, r);
    if (depth < kNesting) {
        for (const Simple& simple : text.commands)
            for (const Word& w : simple)
                if (holds_shell_text(w.value)) read_command(w.value, r, depth + 1, false);
        for (const std::string& body : text.here_documents) read_command(body, r, depth + 1, false);
    }
    for (const Simple& simple : text.commands) judge_simple(simple, r, counts_unknown);
}

std::string variable_or(const std::map<std::string, std::string>& env, const std::string& name,
                        const std::string& otherwise) {
    const auto it = env.find(name);
    return it == env.end() || it->second.empty() ? otherwise : it->second;
}

}  // namespace

Reached reached(std::string_view command, const fs::path& folder,
                const std::vector<fs::path>& protected_places, const Surroundings& surroundings) {
    Judge judge(folder, protected_places);
    shell_text::Known known;
    known.home = surroundings.home.native();
    if (!known.home.empty()) {
        known.variables["XDG_CONFIG_HOME"] = variable_or(
            surroundings.environment, "XDG_CONFIG_HOME", (surroundings.home / ".config").native());
        known.variables["XDG_DATA_HOME"] =
            variable_or(surroundings.environment, "XDG_DATA_HOME",
                        (surroundings.home / ".local" / "share").native());
    }
    std::vector<fs::path> bases = {folder};
    Reading r{judge, known, bases};
    read_command(command, r, 0, true);
    return std::move(judge).result();
}

Reached reached(std::string_view command, const fs::path& folder,
                const std::vector<fs::path>& protected_places, const fs::path& home) {
    return reached(command, folder, protected_places, Surroundings{home, {}});
}

std::vector<std::vector<std::string>> simple_commands(std::string_view command) {
    std::vector<std::vector<std::string>> out;
    for (Simple& simple : shell_text::read(command, {}).commands) {
        std::vector<std::string> words;
        for (Word& w : simple)
            if (!w.redirected) words.push_back(std::move(w.value));
        if (!words.empty()) out.push_back(std::move(words));
    }
    return out;
}

}  // namespace lumvane::assistant::chat::bash_paths
