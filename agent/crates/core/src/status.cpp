/*
 * Turns git's porcelain v2 status into a RepoStatus and writes that as JSON. status runs git and
 * hands the raw bytes to parse, which cuts them at NULs, gives header records to read_header,
 * turns file records into FileChange entries and then derives the sync state; the repository's own
 * state is added last. check_names uses the same result to refuse paths whose names are not valid
 * UTF-8. The two JSON forms, a json value and a JsonWriter stream, carry the same keys, so a
 * change to one belongs in the other too.
 */
#include "core/status.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace lumvane_core {

using lumvane::base::json;
using lumvane::base::JsonWriter;

namespace {

// Splits at single blanks into at most `max` fields; the last keeps the rest,
// so a path with blanks stays whole.
std::vector<std::string_view> split_fields(std::string_view record, size_t max) {
    // With max 3, "1 .M a b" gives "1", ".M" and "a b". The views point into the record's text,
    // which must outlive them. There is at least one field, though it may be empty.
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < max) {
        size_t blank = record.find(' ');
        if (blank == std::string_view::npos) break;
        fields.push_back(record.substr(0, blank));
        record.remove_prefix(blank + 1);
    }
    fields.push_back(record);
    return fields;
}

// A record with too few fields gives an empty string instead of a read past the end.
std::string field(const std::vector<std::string_view>& fields, size_t index) {
    return index < fields.size() ? std::string(fields[index]) : std::string();
}

// An unsigned 32-bit count with an optional "+"; 0 when it is not one.
uint32_t read_count(std::string_view text) {
    // from_chars takes no plus sign, so it is cut first. "+3" gives 3, while "4x" and 4294967296,
    // one above the range, give 0.
    if (text.starts_with('+')) text.remove_prefix(1);
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Takes a header without its "# ". The placeholders "(initial)" and "(detached)" are not stored,
// so a repository without commits has no head and a detached one has no branch. Other keys are
// skipped.
void read_header(std::string_view text, RepoStatus& st) {
    size_t blank = text.find(' ');
    std::string_view key = text.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? "" : text.substr(blank + 1);
    if (key == "branch.oid") {
        if (value != "(initial)") st.head = std::string(value);
    } else if (key == "branch.head") {
        if (value != "(detached)") st.branch = std::string(value);
    } else if (key == "branch.upstream") {
        st.upstream = std::string(value);
    } else if (key == "branch.ab") {
        // For "+2 -1" the pieces give ahead 2 and behind 1: the sign picks the counter and is cut
        // off before counting.
        for (std::string_view piece : split_fields(value, SIZE_MAX)) {
            if (piece.starts_with('+')) st.ahead = read_count(piece.substr(1));
            if (piece.starts_with('-')) st.behind = read_count(piece.substr(1));
        }
    }
}

// Field 1 holds two letters, the index first and the working tree second: ".M" leaves staged empty
// and sets unstaged to Modified. The path's index is a parameter because rename records have one
// more field before it.
FileChange ordinary_change(const std::vector<std::string_view>& fields, size_t path_index) {
    std::string xy = fields.size() > 1 ? std::string(fields[1]) : "..";
    FileChange f;
    f.path = field(fields, path_index);
    f.staged = xy.size() > 0 ? status::kind(xy[0]) : std::nullopt;
    f.unstaged = xy.size() > 1 ? status::kind(xy[1]) : std::nullopt;
    return f;
}

}  // namespace

const char* name_of(ChangeKind k) {
    // Indexed by the enum's number, so the order must match the declaration of ChangeKind; a value
    // added or moved there needs the same change here.
    static const char* const kNames[] = {"added",  "modified",    "deleted",   "renamed",
                                         "copied", "typeChanged", "untracked", "conflicted"};
    return kNames[static_cast<int>(k)];
}

const char* name_of(SyncState s) {
    // Tied to the order of SyncState in the same way.
    static const char* const kNames[] = {"noUpstream", "upToDate", "ahead", "behind", "diverged"};
    return kNames[static_cast<int>(s)];
}

void to_json(json& j, ChangeKind k) {
    j = name_of(k);
}

void to_json(json& j, SyncState s) {
    j = name_of(s);
}

namespace {
void optional_text(JsonWriter& w, const std::optional<std::string>& v) {
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

void optional_kind(JsonWriter& w, const std::optional<ChangeKind>& k) {
    if (k) {
        w.string(name_of(*k));
    } else {
        w.null();
    }
}
}  // namespace

// origPath is left out when absent, whereas staged and unstaged then appear as null; the to_json
// form makes the same choice.
void write_json(JsonWriter& w, const FileChange& f) {
    w.begin_object();
    w.key("conflicted");
    w.boolean(f.conflicted);
    if (f.orig_path) {
        w.key("origPath");
        w.string(*f.orig_path);
    }
    w.key("path");
    w.string(f.path);
    w.key("staged");
    optional_kind(w, f.staged);
    w.key("unstaged");
    optional_kind(w, f.unstaged);
    w.end_object();
}

void write_json(JsonWriter& w, const RepoStatus& s) {
    w.begin_object();
    w.key("ahead");
    w.number(s.ahead);
    w.key("behind");
    w.number(s.behind);
    w.key("branch");
    optional_text(w, s.branch);
    w.key("files");
    w.begin_array();
    for (const auto& f : s.files) write_json(w, f);
    w.end_array();
    w.key("head");
    optional_text(w, s.head);
    w.key("state");
    w.string(name_of(s.state));
    w.key("sync");
    w.string(name_of(s.sync));
    w.key("upstream");
    optional_text(w, s.upstream);
    w.end_object();
}

void to_json(json& j, const FileChange& f) {
    j = {{"path", f.path},
         {"staged", f.staged ? json(*f.staged) : json(nullptr)},
         {"unstaged", f.unstaged ? json(*f.unstaged) : json(nullptr)},
         {"conflicted", f.conflicted}};
    if (f.orig_path) j["origPath"] = *f.orig_path;
}

void to_json(json& j, const RepoStatus& s) {
    auto optional_text = [](const std::optional<std::string>& v) {
        return v ? json(*v) : json(nullptr);
    };
    j = {{"head", optional_text(s.head)},
         {"branch", optional_text(s.branch)},
         {"upstream", optional_text(s.upstream)},
         {"ahead", s.ahead},
         {"behind", s.behind},
         {"state", s.state},
         {"files", s.files},
         {"sync", s.sync}};
}

namespace status {

// Any other letter, including the "." that git prints for an unchanged side, gives nullopt.
std::optional<ChangeKind> kind(char letter) {
    switch (letter) {
        case 'A':
            return ChangeKind::Added;
        case 'M':
            return ChangeKind::Modified;
        case 'D':
            return ChangeKind::Deleted;
        case 'R':
            return ChangeKind::Renamed;
        case 'C':
            return ChangeKind::Copied;
        case 'T':
            return ChangeKind::TypeChanged;
        default:
            return std::nullopt;
    }
}

// The order of the tests matters: both counts are checked together first, or 2 ahead and 1 behind
// would come out as Ahead. Without an upstream the counts are ignored.
SyncState sync_of(const std::optional<std::string>& upstream, uint32_t ahead, uint32_t behind) {
    if (!upstream) return SyncState::NoUpstream;
    if (ahead > 0 && behind > 0) return SyncState::Diverged;
    if (ahead > 0) return SyncState::Ahead;
    if (behind > 0) return SyncState::Behind;
    return SyncState::UpToDate;
}

RepoStatus parse(std::string_view porcelain) {
    // Each record is mended on its own, so a name that needed mending is known.
    std::vector<std::string> records;
    std::vector<bool> mended;
    // The end of the input closes a last record that has no NUL, and empty pieces are dropped, so
    // rec[0] below has a character to read. records and mended grow together: index i means the
    // same record in both.
    for (size_t start = 0; start <= porcelain.size();) {
        size_t nul = porcelain.find('\0', start);
        if (nul == std::string_view::npos) nul = porcelain.size();
        if (nul > start) {
            std::string_view raw = porcelain.substr(start, nul - start);
            bool valid = lumvane::base::is_valid_utf8(raw);
            records.push_back(valid ? std::string(raw) : lumvane::base::lossy_utf8(raw));
            mended.push_back(!valid);
        }
        start = nul + 1;
    }

    RepoStatus st;
    auto unreadable_if = [&](size_t record, const std::string& name) {
        if (mended[record]) st.unreadable_names.push_back(name);
    };
    for (size_t i = 0; i < records.size(); ++i) {
        std::string_view rec = records[i];
        if (rec.starts_with("# ")) {
            read_header(rec.substr(2), st);
        } else if (rec[0] == '1') {
            // Eight fields stand before the path in this kind of record, so a limit of nine keeps
            // blanks in the name. Renames have nine before it and unmerged entries ten.
            st.files.push_back(ordinary_change(split_fields(rec, 9), 8));
            unreadable_if(i, st.files.back().path);
        } else if (rec[0] == '2') {
            FileChange f = ordinary_change(split_fields(rec, 10), 9);
            unreadable_if(i, f.path);
            // The path before the rename travels in the next record.
            if (i + 1 < records.size()) {
                // Advancing i consumes the old path, so the loop does not take it for a record: a
                // file once named "1 x" would otherwise be read as a change.
                f.orig_path = records[++i];
                unreadable_if(i, *f.orig_path);
            }
            st.files.push_back(std::move(f));
        } else if (rec[0] == 'u') {
            // The two letters are not decoded here: whatever each side did, the entry gets the
            // kind Conflicted and the flag.
            st.files.push_back(FileChange{field(split_fields(rec, 11), 10), std::nullopt,
                                          std::nullopt, ChangeKind::Conflicted, true});
            unreadable_if(i, st.files.back().path);
        } else if (rec[0] == '?') {
            // substr throws when it starts past the end, so the offset is held to the record's
            // length; a lone "?" gives an empty path.
            st.files.push_back(FileChange{std::string(rec.substr(std::min<size_t>(2, rec.size()))),
                                          std::nullopt, std::nullopt, ChangeKind::Untracked,
                                          false});
            unreadable_if(i, st.files.back().path);
        }
    }
    // Has to wait for the whole loop, since the upstream and the counts arrive in separate header
    // records.
    st.sync = sync_of(st.upstream, st.ahead, st.behind);
    return st;
}

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool any_replacement(const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
        return p.find(kReplacement) != std::string::npos;
    });
}
}  // namespace

// A replacement character alone proves nothing, because a valid name may contain one. A path is
// refused only if parse also listed it as mended; the first such path ends the check.
Result<Unit> refuse_unreadable(const RepoStatus& st, const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        if (path.find(kReplacement) == std::string::npos) continue;
        const auto& names = st.unreadable_names;
        if (std::find(names.begin(), names.end(), path) != names.end()) {
            return Error::make(
                ErrorCode::InvalidParams,
                lumvane::base::format(
                    "El nombre de «{}» no es texto UTF-8 válido; cámbialo fuera de Lumvane.",
                    {path}));
        }
    }
    return Unit{};
}

Result<Unit> check_names(const Repo& repo, const std::vector<std::string>& paths) {
    // Saves a git run in the usual case: a path without the replacement character cannot be a
    // mended name.
    if (!any_replacement(paths)) return Unit{};
    auto st = status(repo);
    if (!st) return std::move(st).error();
    return refuse_unreadable(*st, paths);
}

Result<RepoStatus> status(const Repo& repo) {
    // With -z the records end in NUL and names come unquoted, which parse relies on. Asking for
    // all untracked files lists those in a new folder one by one.
    auto out = repo.run({"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
    if (!out) return std::move(out).error();
    // Passes the raw bytes, not text(): mending the whole output beforehand would hide which names
    // needed it.
    RepoStatus st = parse(out->stdout_bytes);
    st.state = repo.state();
    return st;
}

}  // namespace status
}  // namespace lumvane_core
