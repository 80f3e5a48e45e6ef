// One commit's detail: its record with committer and message, and the files
// it changed.
#include "base/text.h"
#include "core/git/history.h"
#include "fields.h"

namespace lumvane::core {

using lumvane::base::json;

void to_json(json& j, const CommitFile& f) {
    // origPath is written only for a file that has an earlier path; otherwise the key is absent.
    j = {{"path", f.path}, {"kind", f.kind}};
    if (f.orig_path) j["origPath"] = *f.orig_path;
}

void to_json(json& j, const CommitDetail& d) {
    // This call replaces j with a new object, so it has to run before the other keys are added.
    to_json(j, d.commit);
    j["message"] = d.message;
    j["committer"] = d.committer;
    j["committerDate"] = d.committer_date;
    j["files"] = d.files;
}

namespace history {

namespace {

// The first seven fields follow the order parse_commit expects. Committer name, committer date and
// full message come after them at indexes 7, 8 and 9.
constexpr const char* kDetailFormat =
    "--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%s%x00%D%x00%cn%x00%ct%x00%B";
// Must equal the number of fields in the format, because it limits the split.
constexpr size_t kDetailFields = 10;

// The porcelain letters, plus "U" for an unmerged path; any other letter
// counts as a modification.
ChangeKind kind_of_status(char letter) {
    if (letter == 'U') return ChangeKind::Conflicted;
    return status::kind(letter).value_or(ChangeKind::Modified);
}

Error unreadable() {
    return Error::make(ErrorCode::Internal, "Commit ilegible.");
}

}  // namespace

// Reads the -z layout, where a status is followed by one path, or by two for a rename or copy. The
// pieces "M", "a.txt", "R100", "old", "new" give two files, the second with "old" as its original
// path.
std::vector<CommitFile> parse_name_status(std::string_view text) {
    auto pieces = fields::non_empty_pieces(text, '\0');
    std::vector<CommitFile> files;
    size_t i = 0;
    auto next = [&]() -> std::optional<std::string> {
        if (i >= pieces.size()) return std::nullopt;
        return std::string(pieces[i++]);
    };
    while (i < pieces.size()) {
        std::string_view status = pieces[i++];
        CommitFile f;
        // Only the letter matters; the similarity score in a status like "R100" is ignored.
        f.kind = kind_of_status(status.front());
        // Git gives the old path first, so it must be taken before the new one.
        if (f.kind == ChangeKind::Renamed || f.kind == ChangeKind::Copied) f.orig_path = next();
        // A listing that is cut short leaves the path empty instead of reading past the end.
        f.path = next().value_or("");
        files.push_back(std::move(f));
    }
    return files;
}

Result<CommitDetail> detail(const Repo& repo, const std::string& rev) {
    // Resolving once makes both git calls below describe the same commit, even if a branch moves
    // in between.
    auto id = repo.resolve(rev);
    if (!id) return std::move(id).error();
    auto text = repo.text({"show", "-s", kDetailFormat, *id, "--"});
    if (!text) return std::move(text).error();

    // The message comes last and whole, whatever it holds.
    auto parts = fields::split_at_most(*text, '\0', kDetailFields);
    if (parts.size() < kCommitFields) return unreadable();
    // Joins the first fields with NUL again so that parse_commit applies the same checks as for a
    // log.
    std::string record(parts[0]);
    for (size_t f = 1; f < kCommitFields; ++f) {
        record += '\0';
        record += parts[f];
    }
    auto commit = parse_commit(record);
    if (!commit) return unreadable();

    // A root commit has no parent to compare with, so --root lists all its files as added. Any
    // other commit is compared with its first parent, which for a merge shows what the merge
    // brought in.
    std::vector<std::string> listing =
        commit->parents.empty()
            ? std::vector<std::string>{"diff-tree",
                                       "--root",
                                       "-r",
                                       "--no-commit-id",
                                       "--name-status",
                                       "-z",
                                       "-M",
                                       *id,
                                       "--"}
            : std::vector<std::string>{
                  "diff", "--name-status", "-z", "-M", commit->parents.front(), *id, "--"};
    auto changed = repo.run(listing);
    if (!changed) return std::move(changed).error();

    CommitDetail d;
    // The commit is moved out here, after its parents have been used to build the listing.
    d.commit = std::move(*commit);
    d.committer = parts.size() > 7 ? std::string(parts[7]) : std::string();
    d.committer_date = parts.size() > 8 ? parse_seconds(parts[8]) : 0;
    // Trailing whitespace goes, including the newline git prints after the message.
    d.message = parts.size() > 9 ? std::string(lumvane::base::trim_end(parts[9])) : std::string();
    d.files = parse_name_status(changed->text());
    return d;
}

}  // namespace history
}  // namespace lumvane::core
