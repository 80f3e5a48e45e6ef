/*
 * Builds the list of past chats from the transcript files on disk, grouped by project and newest
 * first. scan walks the project folders and asks SessionIndexCache::info about each transcript,
 * which answers from memory while the modification time is unchanged and otherwise calls
 * summarize_with. That reads small files whole and only both ends of larger ones, folds the
 * records into one Head, and turns to tail_pass when the reply or folder is still missing. The
 * ReplySearch kept per transcript lets a later tail pass go on where the last one stopped.
 */
#include "assistant/transcripts/index.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "assistant/cli/json.h"
#include "assistant/transcripts/paths.h"
#include "base/text.h"
#include "file.h"

namespace lumvane::assistant::transcripts::index {

namespace fs = std::filesystem;
using lumvane::base::json;
using lumvane::base::trim;
namespace cj = lumvane::assistant::cli::json;

namespace {

// Twice kEdge, so in a larger file the two end pieces cannot overlap and no record is taken twice.
constexpr uint64_t kWholeLimit = 131072;  // 128 KiB: read whole
constexpr uint64_t kEdge = 65536;         // else the first and last 64 KiB
constexpr uint64_t kTailWindow = 1048576;

// Copies text out of a parsed record, which is destroyed as soon as the callback or loop step
// reading it ends.
std::optional<std::string> owned(std::optional<std::string_view> v) {
    if (!v) return std::nullopt;
    return std::string(*v);
}

// The pieces of `buffer` between "\n", each parsed; cut or malformed lines
// are skipped.
template <class F>
void each_record(std::string_view buffer, F&& f) {
    size_t start = 0;
    while (start <= buffer.size()) {
        size_t nl = buffer.find('\n', start);
        size_t end = nl == std::string_view::npos ? buffer.size() : nl;
        if (end > start) {
            if (auto record = file::object(buffer.substr(start, end - start))) f(*record);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

// Lets a command typed in quotes still count as a command; the result is only compared, and the
// stored text keeps its quotes.
std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

// What the head pass finds.
struct Head {
    std::optional<std::string> cwd;
    std::optional<std::string> first_text;
    std::optional<std::string> first_command;
    std::optional<std::string> reply;
    std::optional<std::string> ai_title;
    std::optional<std::string> custom_title;
    std::optional<std::string> continued_in;
    std::optional<std::string> worktree_path;
    bool has_conversation = false;

    // Relies on records coming in file order. The folder, first text and first command keep the
    // first value found, while the reply, the titles, continued_in and worktree_path follow the
    // latest record that sets them.
    void take(const json& record) {
        if (!cwd) cwd = owned(cj::text(record, "cwd"));
        auto type = cj::text(record, "type").value_or("");
        if (type == "user") {
            // Talk after a continued-in record means the chat went on here, so the mark is dropped
            // and scan does not hide it.
            continued_in.reset();
            has_conversation = true;
            if (first_text || cj::is_true(record, "isMeta")) return;
            auto t = user_text(record);
            if (!t || (!t->empty() && t->front() == '<')) return;
            if (trim_quotes(*t).starts_with("/")) {
                if (!first_command) first_command = std::move(t);
            } else {
                first_text = std::move(t);
            }
        } else if (type == "assistant") {
            continued_in.reset();
            has_conversation = true;
            if (auto r = assistant_text(record)) reply = std::move(r);
        } else if (type == "ai-title") {
            if (auto t = cj::text(record, "aiTitle")) ai_title = std::string(*t);
        } else if (type == "custom-title") {
            if (auto t = cj::text(record, "customTitle")) custom_title = std::string(*t);
        } else if (type == "continued-in") {
            continued_in = owned(cj::text(record, "continuedInSessionId"));
        } else if (type == "worktree-state") {
            const json* session = cj::object(record, "worktreeSession");
            // A record without a worktreeSession object clears the path, so only the latest state
            // counts.
            worktree_path = session ? owned(cj::text(*session, "worktreePath")) : std::nullopt;
        }
    }
};

// The tail pass: the last reply and folder from at most the last MiB.
void tail_pass(int fd, uint64_t length, Head& head, std::optional<ReplySearch>& search) {
    uint64_t window = length >= kTailWindow ? length - kTailWindow : 0;
    // A saved position past the end means the file shrank, and one before the window would make
    // the read longer than 1 MiB. Either way the saved reply and folder are given up too and the
    // search starts afresh.
    if (search && (search->scanned_to > length || search->scanned_to < window)) search.reset();
    const bool resumed = search.has_value();
    uint64_t start = resumed ? search->scanned_to : window;
    std::optional<std::string> fallback_reply = resumed ? search->reply : std::nullopt;
    std::optional<std::string> fallback_cwd = resumed ? search->cwd : std::nullopt;
    bool had_conversation = resumed && search->has_conversation;

    std::string buffer;
    if (file::read_at(fd, start, length - start, buffer)) return;
    std::string_view lines(buffer);
    uint64_t skipped = 0;
    // A fresh start inside the file can land in the middle of a line, so everything up to the
    // first newline is thrown away. A resumed start is taken as the beginning of a line, which
    // must be kept.
    if (!resumed && start > 0) {
        size_t nl = lines.find('\n');
        skipped = nl == std::string_view::npos ? lines.size() : nl + 1;
        lines.remove_prefix(skipped);
    }
    // The last line may still be in the middle of being written, so without its newline it is left
    // for a later pass.
    size_t last_nl = lines.rfind('\n');
    lines = last_nl == std::string_view::npos ? std::string_view() : lines.substr(0, last_nl + 1);

    std::optional<std::string> reply, cwd;
    bool conversation = false;
    size_t end = lines.size();
    while (end > 0 && !(reply && cwd)) {
        // The byte at end - 1 closes the current line, so the newline before it is sought from end
        // - 2. With lines of 1 and 2 characters, end is 5, the newline at 1 is found and the line
        // begins at 2.
        size_t nl = end >= 2 ? lines.rfind('\n', end - 2) : std::string_view::npos;
        size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
        if (auto record = file::object(lines.substr(begin, end - begin))) {
            if (!cwd) cwd = owned(cj::text(*record, "cwd"));
            auto type = cj::text(*record, "type").value_or("");
            if (type == "user" || type == "assistant") conversation = true;
            if (!reply && type == "assistant") reply = assistant_text(*record);
        }
        end = begin;
    }

    ReplySearch next;
    next.reply = reply ? reply : fallback_reply;
    next.cwd = cwd ? cwd : fallback_cwd;
    // The position just after the last complete line. Resuming at 1000 with 500 new bytes, the
    // last 50 of them an unfinished line, gives 1000 + 0 + 450 = 1450, so those 50 are read again
    // next time.
    next.scanned_to = start + skipped + lines.size();
    next.has_conversation = conversation || had_conversation;
    if (!head.reply) head.reply = next.reply;
    if (!head.cwd) head.cwd = next.cwd;
    head.has_conversation = head.has_conversation || next.has_conversation;
    search = std::move(next);
}

}  // namespace

ProjectRef ProjectRef::make(const fs::path& project, const fs::path& chats_root) {
    fs::path path = paths::normalize(project);
    std::string name = path == paths::normalize(chats_root) ? "Chats" : paths::name(path);
    return ProjectRef{std::move(path), std::move(name)};
}

size_t ProjectRefHash::operator()(const ProjectRef& p) const {
    return std::hash<std::string>()(p.path.native()) * 31 + std::hash<std::string>()(p.name);
}

// Gives nothing when the content is missing or is neither a string nor an array. Blank text comes
// back as an empty string instead, so callers must check before looking at its first character.
std::optional<std::string> user_text(const json& record) {
    const json* message = cj::object(record, "message");
    const json* content = message ? cj::member(*message, "content") : nullptr;
    if (!content) return std::nullopt;
    if (content->is_string()) return std::string(trim(content->get_ref<const std::string&>()));
    if (!content->is_array()) return std::nullopt;
    auto joined = cj::block_texts(cj::list(*message, "content"));
    if (!joined) return std::nullopt;
    return std::string(trim(*joined));
}

std::optional<std::string> assistant_text(const json& record) {
    const json* message = cj::object(record, "message");
    if (!message) return std::nullopt;
    std::string out(trim(cj::block_texts(cj::list(*message, "content")).value_or("")));
    if (out.empty()) return std::nullopt;
    return out;
}

// Counts code points, not bytes, so a multi-byte character is never split. Text of at most max
// code points comes back unchanged; with max 3, "abcd" becomes "abc…".
std::string trim(std::string_view text, size_t max) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size()), i = 0;
    for (size_t n = 0; n < max && i < len; ++n) U8_FWD_1(p, i, len);
    if (i >= len) return std::string(text);
    return std::string(text.substr(0, static_cast<size_t>(i))) + "…";
}

// Each line loses the marks at both its ends, lines left empty drop out and the rest are joined by
// single spaces: "# Done" followed by "- all tests pass" gives "Done all tests pass". Marks inside
// a line stay.
std::string preview_of(std::string_view reply) {
    auto trim_marks = [](std::string_view s) {
        auto mark = [](char c) {
            return c == '#' || c == '*' || c == '-' || c == '>' || c == '`' || c == ' ' ||
                   c == '\t';
        };
        while (!s.empty() && mark(s.front())) s.remove_prefix(1);
        while (!s.empty() && mark(s.back())) s.remove_suffix(1);
        return s;
    };
    std::string joined;
    auto add = [&](std::string_view piece) {
        piece = trim_marks(piece);
        if (piece.empty()) return;
        if (!joined.empty()) joined.push_back(' ');
        joined += piece;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(reply.data());
    int32_t len = static_cast<int32_t>(reply.size()), i = 0, piece_start = 0;
    while (i < len) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c >= 0 && lumvane::base::is_line_break(static_cast<char32_t>(c))) {
            add(reply.substr(static_cast<size_t>(piece_start),
                             static_cast<size_t>(at - piece_start)));
            piece_start = i;
        }
    }
    add(reply.substr(static_cast<size_t>(piece_start)));
    return trim(joined, 120);
}

// search is both input and output: the caller hands in the saved state and stores what comes back.
// A file that cannot be opened gives an Info without title, folder or conversation.
Info summarize_with(const fs::path& transcript, std::optional<ReplySearch>& search) {
    Head head;
    if (auto file = file::open(transcript)) {
        const int fd = file->fd.get();
        const uint64_t length = file->size;
        std::string buffer;
        if (length <= kWholeLimit) {
            if (!file::read_at(fd, 0, length, buffer))
                each_record(buffer, [&](const json& r) { head.take(r); });
        } else {
            if (!file::read_at(fd, 0, kEdge, buffer))
                each_record(buffer, [&](const json& r) { head.take(r); });
            // The same Head goes on with the end of the file, so titles and replies found here
            // replace those from the beginning. The first line is usually cut and then fails to
            // parse.
            if (!file::read_at(fd, length - kEdge, kEdge, buffer))
                each_record(buffer, [&](const json& r) { head.take(r); });
            // One long tool result can fill the last 64 KiB and leave no reply in it.
            if (!head.reply || !head.cwd) tail_pass(fd, length, head, search);
        }
    }

    if (head.has_conversation) {
        if (!search) search = ReplySearch{};
        search->has_conversation = true;
        if (!search->cwd) search->cwd = head.cwd;
    }

    Info info;
    std::error_code ec;
    // A worktree that has since been removed falls back to the folder named in the records.
    if (head.worktree_path && fs::exists(*head.worktree_path, ec))
        info.cwd = head.worktree_path;
    else
        info.cwd = head.cwd;
    std::optional<std::string> automatic;
    if (head.ai_title)
        automatic = head.ai_title;
    else if (head.first_text)
        automatic = trim(*head.first_text, 60);
    else if (head.first_command)
        automatic = trim(*head.first_command, 60);
    if (head.custom_title) {
        // auto_title is filled only beside a custom title; scan uses it to tell apart chats that
        // share one.
        info.title = head.custom_title;
        info.auto_title = automatic;
    } else {
        info.title = automatic;
    }
    if (head.reply) info.preview = preview_of(*head.reply);
    info.continued_in = head.continued_in;
    info.has_conversation = head.has_conversation;
    return info;
}

// The transcript is read with neither lock held, so a slow one does not block lookups of others,
// and the two mutexes are never held together. Two callers may summarize the same file at once;
// the entry stored last stays.
Info SessionIndexCache::info(const fs::path& transcript, Time modified) {
    {
        std::lock_guard lock(infos_mutex_);
        auto it = infos_.find(transcript);
        if (it != infos_.end() && it->second.first == modified) return it->second.second;
    }
    std::optional<ReplySearch> search;
    {
        std::lock_guard lock(searches_mutex_);
        if (auto it = searches_.find(transcript); it != searches_.end()) search = it->second;
    }
    if (summarize_hook_) summarize_hook_(transcript);
    Info result = summarize_with(transcript, search);
    if (search) {
        std::lock_guard lock(searches_mutex_);
        searches_[transcript] = std::move(*search);
    }
    std::lock_guard lock(infos_mutex_);
    infos_[transcript] = {modified, result};
    return result;
}

// Collects the usable sessions first and only then hides continued ones and settles titles, since
// both steps need the whole set. A project folder that cannot be opened is skipped, and an
// unreadable top folder gives no groups.
Groups scan(const fs::path& /*repository*/, const fs::path& projects, const fs::path& chats_root,
            SessionIndexCache& cache) {
    struct Found {
        ProjectRef project;
        SessionSummary summary;
        std::optional<std::string> continued_in;
        std::optional<std::string> auto_title;
    };
    std::vector<Found> found;

    std::error_code ec;
    fs::directory_iterator top(projects, ec);
    if (ec) return {};
    for (const auto& entry : top) {
        const std::string folder_name = lumvane::base::lossy_utf8_path(entry.path().filename());
        if (folder_name.find("scratchpad") != std::string::npos ||
            folder_name.starts_with("-private-tmp-"))
            continue;
        std::error_code lec;
        fs::directory_iterator files(entry.path(), lec);
        if (lec) continue;
        for (const auto& file : files) {
            const fs::path& path = file.path();
            if (path.extension() != ".jsonl") continue;
            // Only regular files: a pipe or a link named like a transcript
            // is not one.
            std::error_code sec;
            if (file.symlink_status(sec).type() != fs::file_type::regular) continue;
            std::error_code mec;
            auto ftime = fs::last_write_time(path, mec);
            Time modified = mec ? Time{} : Time(fs::file_time_type::clock::to_sys(ftime));
            Info info = cache.info(path, modified);
            std::error_code dec;
            if (!info.cwd || !info.has_conversation || !fs::is_directory(*info.cwd, dec)) continue;

            auto chat_folder = paths::chat_workspace::chat_folder(*info.cwd, chats_root);
            std::optional<std::pair<std::string, std::string>> tree;
            if (!chat_folder) tree = paths::worktree(*info.cwd);
            // Chat folders all count toward the one project at chats_root, and a worktree counts
            // toward the project it was made from; otherwise the folder itself is the project.
            fs::path project = chat_folder ? chats_root
                               : tree      ? fs::path(tree->first)
                                           : fs::path(*info.cwd);

            SessionSummary summary;
            summary.id = lumvane::base::lossy_utf8_path(path.stem());
            summary.title = info.title.value_or("Chat sin título");
            summary.path = path;
            if (tree) summary.worktree = tree->second;
            summary.chat_folder = chat_folder;
            summary.preview = info.preview;
            summary.modified = modified;
            found.push_back(Found{ProjectRef::make(project, chats_root), std::move(summary),
                                  info.continued_in, info.auto_title});
        }
    }

    std::set<std::string> ids;
    // A continued session is hidden only when its successor is itself in the list; otherwise the
    // chat would vanish altogether.
    for (const auto& f : found) ids.insert(f.summary.id);
    std::erase_if(found,
                  [&](const Found& f) { return f.continued_in && ids.count(*f.continued_in); });

    Groups groups;
    // Counted in full before any title changes. If two chats of one project are both named
    // "Release" by hand, the count is 2 and both go back to their automatic titles.
    std::unordered_map<ProjectRef, std::map<std::string, int>, ProjectRefHash> shared;
    for (const auto& f : found)
        if (f.auto_title) ++shared[f.project][f.summary.title];
    for (auto& f : found) {
        if (f.auto_title && shared[f.project][f.summary.title] >= 2)
            f.summary.title = *f.auto_title;
        groups[f.project].push_back(std::move(f.summary));
    }
    for (auto& [project, sessions] : groups)
        std::stable_sort(sessions.begin(), sessions.end(),
                         [](const SessionSummary& a, const SessionSummary& b) {
                             return a.modified > b.modified;
                         });
    return groups;
}

}  // namespace lumvane::assistant::transcripts::index
