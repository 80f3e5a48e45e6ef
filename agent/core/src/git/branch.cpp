/*
 * Lists local and remote-tracking branches and turns them into JSON. One for-each-ref call yields
 * a line for each ref, and the line parser cuts it at the separator byte and reads the pieces by
 * position. A line it can't use gives no branch and is skipped, while a failed git run ends the
 * listing with its error.
 */
#include "core/git/branch.h"

#include <charconv>

#include "base/text.h"
#include "core/git/history.h"
#include "fields.h"

namespace lumvane::core {

namespace {

// Seven fields split by byte 0x1f. parse_ref_line reads them by index, so a change of order or
// number here must be matched there.
constexpr const char* kRefFormat =
    "--format=%(refname)%1f%(HEAD)%1f%(objectname)%1f%(upstream:short)%1f%(upstream:track)%1f%("
    "contents:subject)%1f%(committerdate:unix)";

// The digits right after the first "word", or 0 when absent or too large.
uint32_t count_after(std::string_view track, std::string_view word) {
    size_t at = track.find(word);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = track.substr(at + word.size());
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    uint32_t value = 0;
    // With "[ahead 2, behind 3]" and "behind ", this reads 3. Digits beyond 32 bits set ec and end
    // as 0.
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + n, value);
    if (n == 0 || ec != std::errc{} || ptr != rest.data() + n) return 0;
    return value;
}

}  // namespace

void to_json(lumvane::base::json& j, const Branch& b) {
    // A branch without an upstream still gets the key, with null as its value.
    j = lumvane::base::json{
        {"name", b.name},
        {"remote", b.remote},
        {"current", b.current},
        {"sha", b.sha},
        {"upstream", b.upstream ? lumvane::base::json(*b.upstream) : lumvane::base::json()},
        {"ahead", b.ahead},
        {"behind", b.behind},
        {"upstreamGone", b.upstream_gone},
        {"subject", b.subject},
        {"date", b.date},
    };
}

namespace branch {

std::optional<Branch> parse_ref_line(std::string_view line) {
    auto parts = fields::split_at_most(line, '\x1f');
    if (parts.size() < 7) return std::nullopt;
    std::string_view ref = parts[0];
    // A ref such as refs/remotes/origin/HEAD points at another remote branch, so it is not listed
    // as one of its own.
    if (ref.ends_with("/HEAD")) return std::nullopt;
    Branch b;
    constexpr std::string_view kHeads = "refs/heads/";
    constexpr std::string_view kRemotes = "refs/remotes/";
    if (ref.starts_with(kHeads)) {
        b.name = std::string(ref.substr(kHeads.size()));
    } else {
        while (ref.starts_with(kRemotes)) ref.remove_prefix(kRemotes.size());
        // The remote's name stays in front: "refs/remotes/origin/main" becomes "origin/main".
        b.name = std::string(ref);
        b.remote = true;
    }
    b.current = parts[1] == "*";
    b.sha = std::string(parts[2]);
    if (!parts[3].empty()) b.upstream = std::string(parts[3]);
    b.ahead = count_after(parts[4], "ahead ");
    b.behind = count_after(parts[4], "behind ");
    // Git reports "[gone]" when the configured upstream ref no longer exists. The upstream name is
    // still filled in, and both counts are 0.
    b.upstream_gone = parts[4].find("gone") != std::string_view::npos;
    b.subject = std::string(parts[5]);
    b.date = history::parse_seconds(parts[6]);
    return b;
}

Result<std::vector<Branch>> list(const Repo& repo) {
    auto out = repo.text({"for-each-ref", kRefFormat, "refs/heads", "refs/remotes"});
    if (!out) return std::move(out).error();
    std::vector<Branch> branches;
    for (std::string_view line : lumvane::base::split_lines(*out)) {
        if (auto b = parse_ref_line(line)) branches.push_back(std::move(*b));
    }
    return branches;
}

}  // namespace branch
}  // namespace lumvane::core
