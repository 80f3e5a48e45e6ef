/*
 * Prepares chat items for display and keeps their identity stable. ToolOutput::display cleans a
 * tool's raw result and cuts it to size, or decides that nothing is shown. reconcile takes a fresh
 * reading of the transcript and gives its items the ids of matching items already held, using
 * ChatItem::same_content to decide what matches.
 */
#include "assistant/transcripts/item.h"

#include <unicode/utf8.h>

#include <set>

#include "base/text.h"

namespace lumvane::assistant::transcripts::item {

using lumvane::base::trim;

namespace {

bool is_param(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == '?';
}
bool is_intermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool is_final(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// Removes complete "ESC [" control sequences; an incomplete one keeps its ESC
// and everything after it as text.
std::string without_csi(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t j = i + 2;
            while (j < s.size() && is_param(s[j])) ++j;
            while (j < s.size() && is_intermediate(s[j])) ++j;
            // Reached after any parameters and then any intermediates, in that order. ESC[1;31m
            // before a word is removed whole, up to and including the m.
            if (j < s.size() && is_final(s[j])) {
                i = j + 1;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Works in place: w never passes r, so nothing unread is overwritten. A carriage return without a
// newline after it stays.
std::string crlf_to_lf(std::string s) {
    size_t w = 0;
    for (size_t r = 0; r < s.size(); ++r) {
        if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') continue;
        s[w++] = s[r];
    }
    s.resize(w);
    return s;
}

bool no_output_tool(std::string_view name) {
    return name == "Agent" || name == "Task" || name == "AskUserQuestion" || name == "TodoWrite" ||
           name == "ExitPlanMode";
}

}  // namespace

// Gives nothing for a denied call, and nothing for a successful edit; a failed edit still shows
// its output.
std::optional<ToolOutput> ToolOutput::display(std::string_view tool_name, std::string_view result,
                                              bool is_error, bool has_edit, bool permission_denied,
                                              std::vector<std::string> images) {
    if (no_output_tool(tool_name)) return std::nullopt;
    if (permission_denied || (has_edit && !is_error)) return std::nullopt;

    // Control sequences go first, because one standing between a carriage return and its newline
    // would hide the pair from crlf_to_lf.
    const std::string cleaned = crlf_to_lf(without_csi(result));
    if (trim(cleaned).empty()) {
        if (images.empty()) return std::nullopt;
        return ToolOutput{"", std::move(images), 0, false};
    }

    uint64_t pieces = 1;
    // With a limit of 2, "a", "b" and "c" on three lines set cut at the second newline and keep
    // the first two. Counting goes on past the limit, so the item reports the full number.
    size_t cut = std::string::npos;  // end of the 250th piece
    for (size_t i = 0; i < cleaned.size(); ++i) {
        if (cleaned[i] != '\n') continue;
        if (pieces == kMaxLines) cut = i;
        ++pieces;
    }
    std::string_view kept = cleaned;
    bool truncated = false;
    if (pieces > kMaxLines) {
        kept = kept.substr(0, cut);
        truncated = true;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(kept.data());
    int32_t len = static_cast<int32_t>(kept.size()), i = 0;
    size_t chars = 0;
    while (i < len && chars < kMaxChars) {
        U8_FWD_1(p, i, len);
        ++chars;
    }
    if (i < len) {
        kept = kept.substr(0, static_cast<size_t>(i));
        truncated = true;
    }
    // Only line breaks are trimmed, so the indentation of the first line survives.
    return ToolOutput{std::string(lumvane::base::trim_if(kept, lumvane::base::is_line_break)),
                      std::move(images), pieces, truncated};
}

std::string_view ChatItem::id() const {
    return std::visit([](const auto& item) -> std::string_view { return item.id; }, variant());
}

void ChatItem::set_id(std::string id) {
    std::visit([&](auto& item) { item.id = std::move(id); }, static_cast<ChatItemVariant&>(*this));
}

// Ids are left out of the comparison, except where Tool's own equality looks at them. The index
// check comes first because std::get throws for another kind.
bool ChatItem::same_content(const ChatItem& read) const {
    if (index() != read.index()) return false;
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(read.variant());
            if constexpr (std::is_same_v<T, User> || std::is_same_v<T, Assistant>) {
                return trim(a.text) == trim(b.text);
            } else if constexpr (std::is_same_v<T, Tool>) {
                return a == b;
            } else if constexpr (std::is_same_v<T, Compacted>) {
                return true;
            } else if constexpr (std::is_same_v<T, Question>) {
                return a.questions == b.questions && a.answers == b.answers;
            } else if constexpr (std::is_same_v<T, CommandResult>) {
                return a.command == b.command && a.output == b.output;
            } else if constexpr (std::is_same_v<T, TurnSummary>) {
                return a.duration_ms == b.duration_ms;
            } else {
                return a.is_error == b.is_error && a.text == b.text;
            }
        },
        variant());
}

// The result has exactly the reread items in their order, and the map leads from each replaced id
// to the one kept. If "hi" is held as 1 and reread as 7, the item keeps 1 and the map gets 7 to 1.
std::pair<std::vector<ChatItem>, std::map<std::string, std::string>> reconcile(
    const std::vector<ChatItem>& current, std::vector<ChatItem> reread) {
    std::set<std::string, std::less<>> read_ids;
    for (const auto& r : reread) read_ids.emplace(r.id());
    std::vector<ChatItem> result;
    result.reserve(reread.size());
    std::map<std::string, std::string> moved;
    size_t pos = 0;
    for (auto& r : reread) {
        for (size_t k = pos; k < current.size(); ++k) {
            if (!current[k].same_content(r)) continue;
            std::string kept(current[k].id());
            // An id that a reread item already carries is not handed to another, as two items
            // would then share it.
            if (kept != r.id() && !read_ids.contains(kept)) {
                moved[std::string(r.id())] = kept;
                r.set_id(std::move(kept));
            }
            // Moving past the match uses each current item at most once and keeps matches in
            // order, so two equal messages pair up one to one.
            pos = k + 1;
            break;
        }
        result.push_back(std::move(r));
    }
    return {std::move(result), std::move(moved)};
}

}  // namespace lumvane::assistant::transcripts::item
