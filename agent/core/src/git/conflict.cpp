/*
 * Reads git's unmerged index entries and turns one conflicted path into the data a client needs to
 * resolve it. versions() checks the path, confirms it against list(), reads the three index stages
 * and the working file up to a cap, then either flags the result as binary or fills in texts and
 * marker segments. The to_json overloads give those results their wire form, and read_resolution()
 * goes the other way, from a client's JSON to a chosen strategy. No state is kept: each call asks
 * git again.
 */
#include "core/git/conflict.h"

#include <algorithm>

#include "base/text.h"
#include "core/git/files.h"
#include "fields.h"

namespace lumvane::core {

using lumvane::base::json;

namespace {

// An absent text becomes JSON null and an empty one stays "", so a stage that does not exist can
// be told from an empty file.
json optional_text(const std::optional<std::string>& s) {
    return s ? json(*s) : json();
}

// git's own window for telling binary from text.
constexpr size_t kBinaryWindow = 8000;

// A NUL byte at offset 7999 still counts and one at 8000 does not. An absent version is not
// binary.
bool looks_binary(const std::optional<std::string>& content) {
    if (!content) return false;
    return std::string_view(*content).substr(0, kBinaryWindow).find('\0') != std::string::npos;
}

std::optional<std::string> as_text(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return lumvane::base::lossy_utf8(*bytes);
}

}  // namespace

void to_json(json& j, const Segment& s) {
    if (const auto* c = std::get_if<CommonSegment>(&s)) {
        j = json{{"kind", "common"}, {"text", c->text}};
        return;
    }
    // std::get needs the other alternative to be ruled out, which the early return above does.
    const auto& c = std::get<ConflictSegment>(s);
    j = json{{"kind", "conflict"},
             {"ours", c.ours},
             {"base", optional_text(c.base)},
             {"theirs", c.theirs}};
}

void to_json(json& j, const ConflictVersions& v) {
    j = json{{"path", v.path},
             {"base", optional_text(v.base)},
             {"ours", optional_text(v.ours)},
             {"theirs", optional_text(v.theirs)},
             {"working", optional_text(v.working)},
             {"binary", v.binary},
             {"segments", v.segments}};
}

namespace conflict {

Error not_conflicted(std::string_view path) {
    return Error::make(ErrorCode::NotFound,
                       lumvane::base::format("«{}» no tiene conflictos.", {path}));
}

Result<std::vector<std::string>> list(const Repo& repo) {
    auto out = repo.text({"ls-files", "-u", "-z"});
    if (!out) return std::move(out).error();
    std::vector<std::string> paths;
    // Each path has one entry per stage, and git lists them sorted by path, so comparing with the
    // last path kept is enough to drop repeats. The empty piece after the final NUL has no tab and
    // is skipped.
    for (std::string_view entry : fields::split_at_most(*out, '\0')) {
        size_t tab = entry.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view path = entry.substr(tab + 1);
        if (paths.empty() || paths.back() != path) paths.emplace_back(path);
    }
    return paths;
}

std::optional<std::string> stage_blob(const Repo& repo, char stage, const std::string& path) {
    // Stage '2' of a.txt is asked for as ":2:a.txt"; the closing "--" makes git read it as an
    // object name and not as a path. A stage missing because one side deleted the file gives
    // nothing, as does a failed run.
    auto out = repo.run({"show", std::string(":") + stage + ":" + path, "--"});
    if (!out) return std::nullopt;
    return std::move(out->stdout_bytes);
}

namespace {

// At most `cap` bytes of a stage, or nothing when it cannot be read.
std::optional<std::string> stage_prefix(const Repo& repo, char stage, const std::string& path,
                                        size_t cap) {
    RunOptions opts;
    opts.stdout_cap = cap;
    auto out = repo.run_with({"show", std::string(":") + stage + ":" + path, "--"}, opts);
    if (!out) return std::nullopt;
    if (out->stdout_bytes.size() > cap) out->stdout_bytes.resize(cap);
    return std::move(out->stdout_bytes);
}

}  // namespace

bool stage_is_link(const Repo& repo, char stage, const std::string& path) {
    auto out = repo.text({"ls-files", "-u", "-z", "--", path});
    if (!out) return false;
    // "mode object stage\tpath" per entry.
    for (std::string_view entry : fields::non_empty_pieces(*out, '\0')) {
        auto words = fields::split_at_most(entry.substr(0, entry.find('\t')), ' ');
        // For "120000 <id> 2" before the tab, words[2] is the stage and words[0] the mode; 120000
        // is git's mode for a symbolic link.
        if (words.size() == 3 && words[2] == std::string_view(&stage, 1))
            return words[0] == "120000";
    }
    return false;
}

Result<ConflictVersions> versions(const Repo& repo, const std::string& path) {
    // Both checks come first because the path is later joined to the repository root and read from
    // disk.
    LV_TRY(security::validate_rel_path(path));
    LV_TRY(security::validate_inside(repo.root, path));
    auto conflicted = list(repo);
    if (!conflicted) return std::move(conflicted).error();
    if (std::find(conflicted->begin(), conflicted->end(), path) == conflicted->end()) {
        return not_conflicted(path);
    }
    // One byte past the limit tells a version over it; git is stopped there,
    // so a huge file is never read whole.
    const size_t cap = kMaxVersionBytes + 1;
    // Stage 1 is the common ancestor, 2 is ours and 3 is theirs.
    auto base = stage_prefix(repo, '1', path, cap);
    auto ours = stage_prefix(repo, '2', path, cap);
    auto theirs = stage_prefix(repo, '3', path, cap);
    auto working = files::read_regular_prefix(repo.root / path, cap);

    ConflictVersions v;
    v.path = path;
    // Binary is tested before size, so an oversized binary file is reported as binary instead of
    // failing. The result then carries only the path and the flag.
    if (looks_binary(base) || looks_binary(ours) || looks_binary(theirs) || looks_binary(working)) {
        v.binary = true;
        return v;
    }
    for (const auto* version : {&base, &ours, &theirs, &working}) {
        if (*version && (*version)->size() > kMaxVersionBytes) {
            return Error::make(ErrorCode::InvalidParams,
                               "El archivo es demasiado grande para mostrarlo.");
        }
    }
    // The limit above was measured on the raw bytes, since mending invalid UTF-8 can change the
    // length.
    v.base = as_text(base);
    v.ours = as_text(ours);
    v.theirs = as_text(theirs);
    v.working = as_text(working);
    if (v.working) v.segments = parse_markers(*v.working);
    return v;
}

// A malformed value gives nothing instead of an error, so the caller must reject it. Strategy
// names match exactly, and only "content" needs a second field, whose text may be empty.
std::optional<Resolution> read_resolution(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto strategy = value.find("strategy");
    if (strategy == value.end() || !strategy->is_string()) return std::nullopt;
    const auto& name = strategy->get_ref<const std::string&>();
    if (name == "ours") return TakeOurs{};
    if (name == "theirs") return TakeTheirs{};
    if (name == "worktree") return TakeWorktree{};
    if (name == "content") {
        auto content = value.find("content");
        if (content == value.end() || !content->is_string()) return std::nullopt;
        return TakeContent{content->get<std::string>()};
    }
    return std::nullopt;
}

}  // namespace conflict
}  // namespace lumvane::core
