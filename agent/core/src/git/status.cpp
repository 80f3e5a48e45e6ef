#include "core/git/status.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace lumvane::core {

using lumvane::base::json;
using lumvane::base::JsonWriter;

namespace {

// Splits at single blanks into at most `max` fields; the last keeps the rest,
// so a path with blanks stays whole.
std::vector<std::string_view> split_fields(std::string_view record, size_t max) {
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

// What follows the `n`-th single blank: the path of an entry record, whose
// fields before it never hold blanks. Empty when there are fewer blanks.
std::string_view after_blanks(std::string_view record, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        size_t blank = record.find(' ');
        if (blank == std::string_view::npos) return {};
        record.remove_prefix(blank + 1);
    }
    return record;
}

// An unsigned 32-bit count with an optional "+"; 0 when it is not one.
uint32_t read_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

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
        for (std::string_view piece : split_fields(value, SIZE_MAX)) {
            if (piece.starts_with('+')) st.ahead = read_count(piece.substr(1));
            if (piece.starts_with('-')) st.behind = read_count(piece.substr(1));
        }
    }
}

// One path entry of the listing. Its texts view git's output, or a mended
// copy of a record that was not UTF-8 (then `*_mended` is set); they live
// only during the call that receives the entry.
struct Entry {
    std::string_view path;
    std::optional<std::string_view> orig_path;
    std::optional<ChangeKind> staged;
    std::optional<ChangeKind> unstaged;
    bool conflicted = false;
    bool path_mended = false;
    bool orig_mended = false;
};

// The two-letter status of an ordinary or renamed entry ("1 XY …").
void read_xy(std::string_view record, Entry& e) {
    std::string_view xy = "..";
    if (size_t blank = record.find(' '); blank != std::string_view::npos) {
        xy = record.substr(blank + 1);
        xy = xy.substr(0, xy.find(' '));
    }
    e.staged = xy.size() > 0 ? status::kind(xy[0]) : std::nullopt;
    e.unstaged = xy.size() > 1 ? status::kind(xy[1]) : std::nullopt;
}

// The porcelain v2 "-z" records in git's order, each read in place: a header
// record goes to `on_header` (its text after "# "), a path entry to
// `on_entry` (only when `kEntries`; a rename's second record, the old path,
// is consumed either way). Records that are not UTF-8 are mended one by one.
template <bool kEntries, class OnHeader, class OnEntry>
void walk(std::string_view porcelain, OnHeader&& on_header, OnEntry&& on_entry) {
    std::string mended;
    std::string mended_orig;
    auto next_record = [&](size_t& start, std::string_view& rec) {
        while (start < porcelain.size()) {
            size_t nul = porcelain.find('\0', start);
            if (nul == std::string_view::npos) nul = porcelain.size();
            rec = porcelain.substr(start, nul - start);
            start = nul + 1;
            if (!rec.empty()) return true;
        }
        return false;
    };
    // The record as text: itself when it is UTF-8, else a mended copy.
    auto as_text = [](std::string_view rec, std::string& buffer, bool& was_mended) {
        was_mended = !lumvane::base::is_valid_utf8(rec);
        if (!was_mended) return rec;
        buffer = lumvane::base::lossy_utf8(rec);
        return std::string_view(buffer);
    };

    size_t start = 0;
    std::string_view raw;
    while (next_record(start, raw)) {
        char first = raw[0];
        if (raw.starts_with("# ")) {
            bool unused;
            on_header(as_text(raw, mended, unused).substr(2));
            continue;
        }
        if (first != '1' && first != '2' && first != 'u' && first != '?') continue;
        std::string_view orig_raw;
        bool has_orig = first == '2' && next_record(start, orig_raw);
        if constexpr (kEntries) {
            Entry e;
            std::string_view rec = as_text(raw, mended, e.path_mended);
            if (first == '1') {
                read_xy(rec, e);
                e.path = after_blanks(rec, 8);
            } else if (first == '2') {
                read_xy(rec, e);
                e.path = after_blanks(rec, 9);
                if (has_orig) e.orig_path = as_text(orig_raw, mended_orig, e.orig_mended);
            } else if (first == 'u') {
                e.path = after_blanks(rec, 10);
                e.unstaged = ChangeKind::Conflicted;
                e.conflicted = true;
            } else {
                e.path = rec.substr(std::min<size_t>(2, rec.size()));
                e.unstaged = ChangeKind::Untracked;
            }
            on_entry(e);
        }
    }
}

void write_change(JsonWriter& w, std::string_view path, const std::optional<std::string_view>& orig,
                  const std::optional<ChangeKind>& staged,
                  const std::optional<ChangeKind>& unstaged, bool conflicted);

}  // namespace

const char* name_of(ChangeKind k) {
    static const char* const kNames[] = {"added",  "modified",    "deleted",   "renamed",
                                         "copied", "typeChanged", "untracked", "conflicted"};
    return kNames[static_cast<int>(k)];
}

const char* name_of(SyncState s) {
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

namespace {

void write_change(JsonWriter& w, std::string_view path, const std::optional<std::string_view>& orig,
                  const std::optional<ChangeKind>& staged,
                  const std::optional<ChangeKind>& unstaged, bool conflicted) {
    w.begin_object();
    w.key("conflicted");
    w.boolean(conflicted);
    if (orig) {
        w.key("origPath");
        w.string(*orig);
    }
    w.key("path");
    w.string(path);
    w.key("staged");
    optional_kind(w, staged);
    w.key("unstaged");
    optional_kind(w, unstaged);
    w.end_object();
}

// The status object around its files, which `write_files` writes as array
// items; `s.files` itself is not read.
template <class WriteFiles>
void write_status(JsonWriter& w, const RepoStatus& s, WriteFiles&& write_files) {
    w.begin_object();
    w.key("ahead");
    w.number(s.ahead);
    w.key("behind");
    w.number(s.behind);
    w.key("branch");
    optional_text(w, s.branch);
    w.key("files");
    w.begin_array();
    write_files();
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

}  // namespace

void write_json(JsonWriter& w, const FileChange& f) {
    std::optional<std::string_view> orig;
    if (f.orig_path) orig = *f.orig_path;
    write_change(w, f.path, orig, f.staged, f.unstaged, f.conflicted);
}

void write_json(JsonWriter& w, const RepoStatus& s) {
    write_status(w, s, [&] {
        for (const auto& f : s.files) write_json(w, f);
    });
}

void status::write_json(JsonWriter& w, const status::Listing& listing) {
    // The headers first, then the files straight from git's output: no
    // per-file copy, so the answer costs about its own size.
    RepoStatus head;
    walk<false>(
        listing.porcelain, [&](std::string_view h) { read_header(h, head); }, [](const Entry&) {});
    head.state = listing.state;
    head.sync = status::sync_of(head.upstream, head.ahead, head.behind);
    write_status(w, head, [&] {
        walk<true>(
            listing.porcelain, [](std::string_view) {},
            [&](const Entry& e) {
                write_change(w, e.path, e.orig_path, e.staged, e.unstaged, e.conflicted);
            });
    });
}

namespace status {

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

SyncState sync_of(const std::optional<std::string>& upstream, uint32_t ahead, uint32_t behind) {
    if (!upstream) return SyncState::NoUpstream;
    if (ahead > 0 && behind > 0) return SyncState::Diverged;
    if (ahead > 0) return SyncState::Ahead;
    if (behind > 0) return SyncState::Behind;
    return SyncState::UpToDate;
}

RepoStatus parse(std::string_view porcelain) {
    RepoStatus st;
    walk<true>(
        porcelain, [&](std::string_view h) { read_header(h, st); },
        [&](const Entry& e) {
            FileChange f{std::string(e.path), std::nullopt, e.staged, e.unstaged, e.conflicted};
            // A name that needed mending names no file as listed.
            if (e.path_mended) st.unreadable_names.push_back(f.path);
            if (e.orig_path) {
                f.orig_path = std::string(*e.orig_path);
                if (e.orig_mended) st.unreadable_names.push_back(*f.orig_path);
            }
            st.files.push_back(std::move(f));
        });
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
    if (!any_replacement(paths)) return Unit{};
    auto st = status(repo);
    if (!st) return std::move(st).error();
    return refuse_unreadable(*st, paths);
}

Result<Listing> listing(const Repo& repo) {
    auto out = repo.run({"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"});
    if (!out) return std::move(out).error();
    return Listing{std::move(out->stdout_bytes), repo.state()};
}

RepoStatus read(const Listing& listing) {
    RepoStatus st = parse(listing.porcelain);
    st.state = listing.state;
    return st;
}

Result<RepoStatus> status(const Repo& repo) {
    auto l = listing(repo);
    if (!l) return std::move(l).error();
    return read(*l);
}

}  // namespace status
}  // namespace lumvane::core
