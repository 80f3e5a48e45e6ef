// The preview record, its token and the steps every preview shares.
#include "core/git/preview.h"

#include <charconv>
#include <cstdint>

#include "base/text.h"

namespace lumvane::core {

using lumvane::base::json;

void to_json(json& j, Risk r) {
    // The enumerator's number is the index, so the order and length of this list must follow Risk.
    static const char* const kNames[] = {"none", "low", "medium", "high"};
    j = kNames[static_cast<int>(r)];
}

Preview Preview::create(std::string operation, std::string title) {
    Preview p;
    p.operation = std::move(operation);
    p.title = std::move(title);
    return p;
}

// Blocking does not stop the building of a preview: callers go on filling it, and a second reason
// is added after the first.
void Preview::block(std::string reason) {
    can_proceed = false;
    warnings.push_back(std::move(reason));
}

// The count is taken before the cut, so file_count exceeds the size of files once there are more
// than kPreviewListCap names.
void Preview::set_files(const std::vector<std::string>& all) {
    file_count = all.size();
    files.assign(all.begin(), all.begin() + std::min(all.size(), kPreviewListCap));
}

void to_json(json& j, const Preview& p) {
    // Unset conflicts become null and an empty list becomes [], so a reader can tell "not
    // predicted" from "none predicted".
    j = json{{"operation", p.operation},
             {"title", p.title},
             {"summary", p.summary},
             {"risk", p.risk},
             {"dataLoss", p.data_loss},
             {"canProceed", p.can_proceed},
             {"commitCount", p.commit_count},
             {"commits", p.commits},
             {"fileCount", p.file_count},
             {"files", p.files},
             {"conflicts", p.conflicts ? json(*p.conflicts) : json()},
             {"fastForward", p.fast_forward},
             {"warnings", p.warnings},
             {"token", p.token}};
}

namespace preview {

namespace {

constexpr const char* kStale =
    "El repositorio ha cambiado desde la previsualización. Revisa de nuevo la operación.";

// Digits with an optional "+"; anything else counts as 0.
size_t read_count(std::string_view text) {
    text = lumvane::base::trim(text);
    if (text.starts_with("+")) text.remove_prefix(1);
    size_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12\n" gives 12 after the trim, while "12a" or a value
    // too large for size_t gives 0.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return 0;
    return value;
}

std::vector<std::string> with_revs(std::vector<std::string> args,
                                   const std::vector<std::string>& revs) {
    // The closing "--" marks what comes before it as revisions, so a branch that shares its name
    // with a file is not ambiguous to git.
    args.insert(args.end(), revs.begin(), revs.end());
    args.push_back("--");
    return args;
}

}  // namespace

// 64-bit FNV-1a over the texts in order. A preview and its later recomputation must pass the same
// texts in the same order, or verify calls the preview stale.
std::string fnv(const std::vector<std::string>& texts) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const auto& text : texts) {
        for (unsigned char byte : text) mix(byte);
        // The separator closes each text, so {"ab", "c"} and {"a", "bc"} feed different bytes.
        mix(0x1f);
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

std::string porcelain(const Repo& repo) {
    // Untracked files are listed one by one, so a new file inside an already untracked folder also
    // changes this text and the merge token built on it.
    auto out = repo.text({"status", "--porcelain=v2", "-z", "--untracked-files=all"});
    return out ? std::move(*out) : std::string();
}

Result<size_t> count_commits(const Repo& repo, const std::vector<std::string>& revs) {
    auto out = repo.text(with_revs({"rev-list", "--count"}, revs));
    if (!out) return std::move(out).error();
    return read_count(*out);
}

Result<std::vector<Commit>> list_commits(const Repo& repo, const std::vector<std::string>& revs) {
    auto out = repo.text(with_revs(
        {"log", "-z", history::kCommitFormat, "-n", std::to_string(kPreviewListCap)}, revs));
    if (!out) return std::move(out).error();
    return history::read_log(*out);
}

// The count covers the whole range but the list stops at kPreviewListCap, so the two may differ in
// size.
Result<std::pair<size_t, std::vector<Commit>>> commits_between(const Repo& repo,
                                                               const std::string& range) {
    auto count = count_commits(repo, {range});
    if (!count) return std::move(count).error();
    auto commits = list_commits(repo, {range});
    if (!commits) return std::move(commits).error();
    return std::make_pair(*count, std::move(*commits));
}

// A commit counts as its own ancestor. A run that fails, for instance on a name that does not
// resolve, reads as false; branch_delete relies on this for a branch without an upstream.
bool is_ancestor(const Repo& repo, const std::string& ancestor, const std::string& of) {
    return static_cast<bool>(repo.run({"merge-base", "--is-ancestor", ancestor, of}));
}

std::optional<std::string> upstream_of_head(const Repo& repo) {
    auto out = repo.text({"rev-parse", "--abbrev-ref", "@{upstream}"});
    if (!out) return std::nullopt;
    return std::string(lumvane::base::trim(*out));
}

Result<std::string> pull_upstream(const Repo& repo) {
    auto upstream = upstream_of_head(repo);
    if (!upstream) {
        return Error::make(ErrorCode::NoUpstream,
                           "La rama actual no está vinculada a una rama remota.");
    }
    return std::move(*upstream);
}

Result<Unit> verify(const std::string& token, const Preview& fresh) {
    // The token goes first: if the state has moved, the user must look again before any reason in
    // the fresh preview matters.
    if (token != fresh.token) return Error::make(ErrorCode::StalePreview, kStale);
    if (fresh.can_proceed) return Unit{};
    return Error::make(ErrorCode::InvalidParams, fresh.warnings.empty()
                                                     ? "La operación no se puede realizar."
                                                     : fresh.warnings.front());
}

Result<Unit> verify(const std::string& token, const Result<Preview>& fresh) {
    if (!fresh) return fresh.error();
    return verify(token, *fresh);
}

}  // namespace preview
}  // namespace lumvane::core
