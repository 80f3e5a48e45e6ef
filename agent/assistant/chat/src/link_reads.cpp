#include "assistant/chat/link_reads.h"

#include <algorithm>
#include <string>

namespace lumvane::assistant::chat::link_reads {

namespace {

// A program and the options that make it follow links: one-letter ones
// (alone or among others), long ones (also as the abbreviation GNU programs
// take), and, for find, its flags (`-L`, `-HL`, anywhere: bfs reads them
// after the paths too) and `-follow`.
struct Follower {
    std::string_view name;
    std::string_view letters;
    std::vector<std::string_view> long_options;
    // More letters that follow links in one of the programs the name may
    // stand for (the program's own ugrep and bfs).
    std::string_view asked_letters = {};
    bool find_flags = false;
    // Every run: diff follows the links in any folder it compares.
    bool always = false;
    // tar's first word may be its letters without a dash.
    bool letters_first = false;
    // zip follows links unless told not to.
    std::string_view unless_letters = {};
    std::vector<std::string_view> unless_long = {};
};

// The shortest abbreviation of a long option looked for: "--" and three
// letters.
constexpr size_t kShortestLong = 5;

const std::vector<Follower>& followers() {
    // grep is GNU grep or the program's own ugrep, whose `-S` and
    // `--dereference-files` follow links to files; find is GNU find or the
    // program's own bfs, whose `-H` follows the links it is given.
    static const std::vector<Follower> kFollowers = {
        {"grep", "R", {"--dereference-recursive", "--dereference-files"}, "S"},
        {"egrep", "R", {"--dereference-recursive", "--dereference-files"}, "S"},
        {"fgrep", "R", {"--dereference-recursive", "--dereference-files"}, "S"},
        {"rg", "L", {"--follow"}},
        {"fd", "L", {"--follow"}},
        {"fdfind", "L", {"--follow"}},
        {"find", "L", {}, "H", true},
        {"ls", "L", {"--dereference"}},
        {"du", "L", {"--dereference"}},
        {"tree", "l", {}},
        {"diff", "", {}, {}, false, true},
        // What copies or packs the files the links lead to, not the links.
        {"cp", "L", {"--dereference"}},
        {"tar", "h", {"--dereference"}, {}, false, false, true},
        {"zip", "", {}, {}, false, true, false, "y", {"--symlinks"}},
        {"rsync",
         "LkK",
         {"--copy-links", "--copy-dirlinks", "--keep-dirlinks", "--copy-unsafe-links"}},
        {"bsdtar", "L", {}},
        {"scp", "r", {}},
        {"7z", "", {}, {}, false, true},
        {"7za", "", {}, {}, false, true},
        {"7zz", "", {}, {}, false, true},
    };
    return kFollowers;
}

// What find and fd start for each entry they meet (`-exec cat {} +`, `-x
// cat`) opens a link as what it leads to.
bool runs_on_entries(std::string_view program, std::string_view a) {
    if (program == "find") return a == "-exec" || a == "-execdir" || a == "-ok" || a == "-okdir";
    if (program == "fd" || program == "fdfind")
        return a == "-x" || a == "-X" || a.starts_with("--exec");
    return false;
}

// Whether `a` is one of `letters` among a word's short options (`-rL`), or
// a long option that `names` holds, also abbreviated.
bool names_one(std::string_view a, std::string_view letters,
               const std::vector<std::string_view>& names) {
    if (a.starts_with("--")) {
        const std::string_view name = a.substr(0, a.find('='));
        return name.size() >= kShortestLong &&
               std::any_of(names.begin(), names.end(),
                           [&](std::string_view o) { return o.starts_with(name); });
    }
    return a.size() > 1 && a[0] == '-' && !letters.empty() &&
           a.find_first_of(letters, 1) != std::string_view::npos;
}

bool find_flag(std::string_view word) {
    return word.size() > 1 && word[0] == '-' &&
           std::all_of(word.begin() + 1, word.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

bool follows_links(std::string_view program, const std::vector<std::string_view>& arguments) {
    const auto& list = followers();
    const auto f = std::find_if(list.begin(), list.end(),
                                [&](const Follower& x) { return x.name == program; });
    if (f == list.end()) return false;
    if (f->always) {
        const auto end = std::find(arguments.begin(), arguments.end(), "--");
        return std::none_of(arguments.begin(), end, [&](std::string_view a) {
            return names_one(a, f->unless_letters, f->unless_long);
        });
    }
    const std::string letters = std::string(f->letters) + std::string(f->asked_letters);
    if (f->letters_first && !arguments.empty() && !arguments[0].starts_with('-') &&
        arguments[0].find_first_of(letters) != std::string_view::npos)
        return true;
    for (std::string_view a : arguments) {
        if (runs_on_entries(program, a)) return true;
        if (a == "--" && !f->find_flags) break;
        if (f->find_flags) {
            if (a == "-follow" ||
                (find_flag(a) && a.find_first_of(letters) != std::string_view::npos))
                return true;
            continue;
        }
        if (names_one(a, letters, f->long_options)) return true;
    }
    return false;
}

}  // namespace lumvane::assistant::chat::link_reads
