#include "assistant/chat/link_reads.h"

#include <algorithm>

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
    bool find_flags = false;
    // Every run: diff follows the links in any folder it compares.
    bool always = false;
};

const std::vector<Follower>& followers() {
    // grep is GNU grep or the program's own ugrep, whose `-S` and
    // `--dereference-files` follow links to files; find is GNU find or the
    // program's own bfs, whose `-H` follows the links it is given.
    static const std::vector<Follower> kFollowers = {
        {"grep", "RS", {"--dereference-recursive", "--dereference-files"}},
        {"egrep", "RS", {"--dereference-recursive", "--dereference-files"}},
        {"fgrep", "RS", {"--dereference-recursive", "--dereference-files"}},
        {"rg", "L", {"--follow"}},
        {"fd", "L", {"--follow"}},
        {"fdfind", "L", {"--follow"}},
        {"find", "LH", {}, true},
        {"ls", "L", {"--dereference"}},
        {"du", "L", {"--dereference"}},
        {"tree", "l", {}},
        {"diff", "", {}, false, true},
    };
    return kFollowers;
}

// The shortest abbreviation of a long option looked for: "--" and three
// letters (shorter ones are ambiguous to these programs, or not taken).
constexpr size_t kShortestLong = 5;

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
    if (f->always) return true;
    for (std::string_view a : arguments) {
        if (a == "--" && !f->find_flags) break;
        const std::string_view letters = f->letters;
        if (f->find_flags) {
            if (a == "-follow" ||
                (find_flag(a) && a.find_first_of(letters) != std::string_view::npos))
                return true;
            continue;
        }
        if (a.starts_with("--")) {
            const std::string_view name = a.substr(0, a.find('='));
            if (name.size() >= kShortestLong &&
                std::any_of(f->long_options.begin(), f->long_options.end(),
                            [&](std::string_view o) { return o.starts_with(name); }))
                return true;
        } else if (a.size() > 1 && a[0] == '-' &&
                   a.find_first_of(letters, 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace lumvane::assistant::chat::link_reads
