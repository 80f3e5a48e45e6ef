// One commit's detail: its record with committer and message, and the files
// it changed.
#include "base/text.h"
#include "core/history.h"

namespace lumvane_core {

using lumvane::base::json;

void to_json(json& j, const CommitFile& f) {
    // "origPath" is left out of the JSON, not set to null, when the file has no earlier path.
    j = {{"path", f.path}, {"kind", f.kind}};
    if (f.orig_path) j["origPath"] = *f.orig_path;
}

void to_json(json& j, const CommitDetail& d) {
    // Must come first: it replaces `j` with a new object, so keys set before it would be lost.
    to_json(j, d.commit);
    j["message"] = d.message;
    j["committer"] = d.committer;
    j["committerDate"] = d.committer_date;
    j["files"] = d.files;
}

namespace history {

namespace {

// The first seven fields follow the order of kCommitFormat, so parse_commit can read them. The
// message goes last because it is free text and may itself contain the separator.
constexpr const char* kDetailFormat =
    "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D%x1f%cn%x1f%ct%x1f%B";
constexpr size_t kDetailFields = 10;
constexpr size_t kRecordFields = 7;

// At most `count` fields; the last keeps any further separators.
std::vector<std::string_view> split_fields(std::string_view text, size_t count) {
    std::vector<std::string_view> out;
    // Stops one field short of `count` and leaves the rest whole: with a count of 3, four pieces
    // a, b, c, d come out as a, b and "c, d" with its separator.
    while (out.size() + 1 < count) {
        size_t cut = text.find('\x1f');
        if (cut == std::string_view::npos) break;
        out.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    out.push_back(text);
    return out;
}

ChangeKind kind_of_status(char letter) {
    switch (letter) {
        case 'A':
            return ChangeKind::Added;
        case 'D':
            return ChangeKind::Deleted;
        case 'R':
            return ChangeKind::Renamed;
        case 'C':
            return ChangeKind::Copied;
        case 'T':
            return ChangeKind::TypeChanged;
        case 'U':
            return ChangeKind::Conflicted;
        default:
            return ChangeKind::Modified;
    }
}

Error unreadable() {
    return Error::make(ErrorCode::Internal, "Commit ilegible.");
}

}  // namespace

std::vector<CommitFile> parse_name_status(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty pieces are dropped, so status.front() below always has a character to read.
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<CommitFile> files;
    size_t i = 0;
    // Gives nothing once the pieces run out, so a listing cut short ends in an empty path instead
    // of a read past the end.
    auto next = [&]() -> std::optional<std::string> {
        if (i >= pieces.size()) return std::nullopt;
        return std::string(pieces[i++]);
    };
    while (i < pieces.size()) {
        std::string_view status = pieces[i++];
        CommitFile f;
        f.kind = kind_of_status(status.front());
        // A rename is listed as "R100", old path, new path, so the old one must be taken first.
        // Only the letter of the status counts; the similarity score is ignored.
        if (f.kind == ChangeKind::Renamed || f.kind == ChangeKind::Copied) f.orig_path = next();
        f.path = next().value_or("");
        files.push_back(std::move(f));
    }
    return files;
}

Result<CommitDetail> detail(const Repo& repo, const std::string& rev) {
    // Both git runs below use the resolved id, so they describe the same commit even if the branch
    // named by `rev` moves in between.
    auto id = repo.resolve(rev);
    if (!id) return std::move(id).error();
    auto text = repo.text({"show", "-s", kDetailFormat, *id});
    if (!text) return std::move(text).error();

    auto fields = split_fields(*text, kDetailFields);
    if (fields.size() < kRecordFields) return unreadable();
    // Joins the first seven fields again so that parse_commit, which expects a single record, can
    // do the reading.
    std::string record(fields[0]);
    for (size_t f = 1; f < kRecordFields; ++f) {
        record += '\x1f';
        record += fields[f];
    }
    auto commit = parse_commit(record);
    if (!commit) return unreadable();

    // A root commit is compared with the empty tree, any other with its first parent only, so a
    // merge shows what it brought into that parent. Without --no-commit-id the id would head the
    // listing and be taken for a status.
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
    // `commit` is moved from here on; the listing above had to read its parents before this.
    d.commit = std::move(*commit);
    d.committer = fields.size() > 7 ? std::string(fields[7]) : std::string();
    d.committer_date = fields.size() > 8 ? parse_seconds(fields[8]) : 0;
    d.message = fields.size() > 9 ? std::string(lumvane::base::trim_end(fields[9])) : std::string();
    d.files = parse_name_status(changed->text());
    return d;
}

}  // namespace history
}  // namespace lumvane_core
