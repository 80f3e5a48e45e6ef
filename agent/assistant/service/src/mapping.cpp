/*
 * Maps chat model items to the size-limited JSON that the app shows. The path runs from items(),
 * which settles a date for each item, through map_to() to content(), which has one visitor
 * overload per variant; to_json() joins the content with id and date. Attachment paths are handled
 * afterwards on that JSON, by with_attachments() and its fallback split_attachments(). clip()
 * applies the length limits in whole characters. Callers of items() share a Dates object, locked
 * during the mapping, which remembers when undated items were first seen.
 */
#include "assistant/service/mapping.h"

#include <chrono>

#include "base/scalars.h"
#include "base/text.h"

namespace lumvane::assistant::service::mapping {

namespace fs = std::filesystem;
using namespace lumvane::assistant::transcripts::item;

namespace {

constexpr size_t kId = 200;
constexpr size_t kSummary = 2000;
constexpr size_t kOutput = 4000;
constexpr size_t kPath = 4096;
constexpr size_t kNotice = 10000;
constexpr size_t kText = 100000;
constexpr size_t kQuestions = 10;
constexpr size_t kLines = 300;
// Counted over the clipped lines of one edit. At 2000 characters a line, 30 lines reach 60000 and
// still fit; a further line with text does not.
constexpr size_t kEditCharacters = 60000;
constexpr size_t kImages = 4;

const char* line_kind(lumvane::assistant::cli::diff::LineKind t) {
    switch (t) {
        case lumvane::assistant::cli::diff::LineKind::Added:
            return "added";
        case lumvane::assistant::cli::diff::LineKind::Removed:
            return "removed";
        case lumvane::assistant::cli::diff::LineKind::Context:
            return "context";
        case lumvane::assistant::cli::diff::LineKind::Gap:
            return "gap";
    }
    // Covers a value that matches no enumerator, which the switch lets through.
    return "context";
}

// Keeps leading lines up to two limits, number of lines and total characters. The counts of added
// and removed lines are passed on unchanged and can exceed the lines listed.
json edit(const FileEdit& edit) {
    json lines = json::array();
    std::vector<std::pair<lumvane::assistant::cli::diff::LineKind, std::string>> kept;
    size_t total = 0;
    for (const auto& line : edit.lines) {
        if (kept.size() == kLines) break;
        std::string text = clip(line.text, kSummary);
        const size_t n = lumvane::base::count_scalars(text);
        // The line that would pass the limit is dropped whole, and so is everything after it, even
        // shorter lines, so the result has no unmarked hole in the middle.
        if (total + n > kEditCharacters) break;
        total += n;
        kept.emplace_back(line.kind, std::move(text));
    }
    // A gap stands between two stretches of lines; once the limits cut off what follows, a gap at
    // the end would lead to nothing.
    while (!kept.empty() && kept.back().first == lumvane::assistant::cli::diff::LineKind::Gap)
        kept.pop_back();
    for (auto& [kind, text] : kept)
        lines.push_back(json{{"kind", line_kind(kind)}, {"text", std::move(text)}});
    return json{{"path", clip(edit.path, kPath)},
                {"added", static_cast<int64_t>(edit.added)},
                {"removed", static_cast<int64_t>(edit.removed)},
                {"lines", std::move(lines)}};
}

// std::visit needs an overload for each alternative, so a new item variant has to get its own JSON
// shape here.
json content(const ChatItemVariant& v) {
    struct Visitor {
        json operator()(const User& u) const {
            return {{"kind", "user"}, {"text", clip(u.text, kText)}};
        }
        json operator()(const Assistant& a) const {
            std::string text = clip(a.text, kText);
            // A cut answer says so, as a cut tool output does: the app marks its row.
            const bool cut = text.size() < a.text.size();
            // The text is moved here, which is why its size is compared with the original
            // beforehand.
            json j{{"kind", "assistant"}, {"text", std::move(text)}};
            if (cut) j["truncated"] = true;
            return j;
        }
        json operator()(const Tool& t) const {
            json j{{"kind", "tool"},
                   {"name", clip(t.name, kId)},
                   {"summary", clip(t.summary, kSummary)},
                   {"isError", t.is_error},
                   {"permissionDenied", t.permission_denied}};
            if (t.output && !t.output->text.empty()) {
                std::string output = clip(t.output->text, kOutput);
                // Two causes add the ellipsis line: this clip, seen by the smaller byte size, or a
                // cut made earlier and recorded in truncated. The added line comes on top of the
                // 4000 characters.
                if (output.size() < t.output->text.size() || t.output->truncated) output += "\n…";
                j["output"] = std::move(output);
            }
            if (!t.id.empty()) j["toolUseId"] = clip(t.id, kId);
            // The path decides whether the edit is sent: with an empty one the key is left out.
            if (t.edit && !clip(t.edit->path, kPath).empty()) j["edit"] = edit(*t.edit);
            // The value is a number, capped at 4: seven images give 4.
            if (t.output && !t.output->images.empty())
                j["images"] = std::min(t.output->images.size(), kImages);
            return j;
        }
        json operator()(const Compacted&) const { return {{"kind", "compacted"}}; }
        json operator()(const Question& q) const {
            json questions = json::array();
            // Questions after the tenth are left out, while the answers below are passed on as
            // they are.
            for (size_t i = 0; i < q.questions.size() && i < kQuestions; ++i)
                questions.push_back(clip(q.questions[i], kSummary));
            json j{{"kind", "question"}, {"questions", std::move(questions)}};
            if (q.answers) j["answers"] = *q.answers;
            return j;
        }
        json operator()(const CommandResult& c) const {
            json j{{"kind", "commandResult"}, {"output", clip(c.output, kText)}};
            if (c.command) j["command"] = clip(*c.command, kId);
            return j;
        }
        json operator()(const TurnSummary& t) const {
            // Keeps the duration from going below 0.
            return {{"kind", "turnSummary"}, {"durationMs", t.duration_ms > 0 ? t.duration_ms : 0}};
        }
        json operator()(const Notice& n) const {
            return {{"kind", "notice"},
                    {"level", n.is_error ? "error" : "warning"},
                    {"text", clip(n.text, kNotice)}};
        }
    };
    return std::visit(Visitor{}, v);
}

// Unicode white space without U+0085, and U+FEFF.
bool blank(char32_t c) {
    return c != 0x85 && (base::scalars::blank(c) || c == 0xFEFF);
}

using base::scalars::scalar_at;

// Works on decoded characters, so multi-byte white space is removed whole. Text made up of white
// space gives an empty view, since the second loop stops at start.
std::string_view trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t len;
        if (!blank(scalar_at(s, start, len))) break;
        start += len;
    }
    size_t end = s.size();
    while (end > start) {
        // Steps back over continuation bytes to the lead byte. Decoding from the middle of a
        // character would not recognise a multi-byte blank.
        size_t p = end - 1;
        while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        size_t len;
        if (!blank(scalar_at(s, p, len))) break;
        end = p;
    }
    return s.substr(start, end - start);
}

// Takes a leading "/" or a drive letter with colon and backslash. A drive needs all three
// characters, so "C:" alone is refused.
bool absolute(std::string_view p) {
    if (!p.empty() && p[0] == '/') return true;
    return p.size() >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) &&
           p[1] == ':' && p[2] == '\\';
}

}  // namespace

// Counts the bytes that start a character and skips continuation bytes. When start number n + 1 is
// found, everything before it is returned: "éa" with n = 1 stops at byte 2 and gives "é". With n =
// 0 the result is empty.
std::string clip(std::string_view text, size_t n) {
    size_t seen_ones = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen_ones == n) return std::string(text.substr(0, i));
        ++seen_ones;
    }
    return std::string(text);
}

chat::ChatItem map_to(const lumvane::assistant::transcripts::item::ChatItem& item, std::string at) {
    return chat::ChatItem{clip(item.id(), kId), std::move(at), content(item.variant())};
}

// Dates come from the model if it has one, else from dates.map, else from now, which is then
// stored. An undated item first mapped at 10:00 still says 10:00 when it is mapped again at 10:05.
std::vector<chat::ChatItem> items(const lumvane::assistant::chat::model::ChatModel& model,
                                  chat::Dates& dates) {
    // The lambda returns the map by value, so the lookups below use a copy and not the live state.
    auto item_dates =
        model.read([](const lumvane::assistant::chat::model::State& e) { return e.item_dates; });
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Held through the loop, because the loop both reads and extends dates.map.
    std::lock_guard lock(dates.mutex);
    std::vector<chat::ChatItem> out;
    for (const auto& item : model.items()) {
        const std::string id(item.id());
        lumvane::base::UtcTime when;
        if (auto it = item_dates.find(id); it != item_dates.end())
            when = it->second;
        else if (auto seen = dates.map.find(id); seen != dates.map.end())
            when = seen->second;
        else
            when = dates.map[id] = now;
        out.push_back(map_to(item, lumvane::base::format_rfc3339_millis(when)));
    }
    return out;
}

// Works on a copy of the content, so the item stays as it was.
json to_json(const chat::ChatItem& item) {
    json j = item.content;
    j["id"] = item.id;
    j["at"] = item.at;
    return j;
}

// Undoes the attachment list written at the end of a user message. The paths are first collected
// apart from the item, which changes only once each line has proved to be an absolute path.
void split_attachments(json& item) {
    if (!item.is_object() || item.value("kind", json()) != "user") return;
    auto text = item.find("text");
    if (text == item.end() || !text->is_string()) return;
    const std::string& s = text->get_ref<const std::string&>();
    static constexpr std::string_view kMark = "\n\nArchivos adjuntos:\n";
    // Searches from the end, so an earlier copy of the marker in the user's own words stays in the
    // text.
    const size_t where = s.rfind(kMark);
    if (where == std::string::npos) return;
    std::vector<std::string> paths;
    std::string_view rest = std::string_view(s).substr(where + kMark.size());
    for (;;) {
        const size_t nl = rest.find('\n');
        std::string_view piece = trim(rest.substr(0, nl));
        // This also refuses an empty line: a line break after the last path leaves an empty piece,
        // and the item is not split.
        if (!absolute(piece)) return;
        paths.emplace_back(piece);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // Must be a copy: s and rest point into the string that the next assignment overwrites.
    std::string before = s.substr(0, where);
    item["text"] = std::move(before);
    item["attachments"] = std::move(paths);
}

// Prefers the paths held for this item id and falls back to the message text when there are none.
// Only the fallback shortens the text.
void with_attachments(json& item, const std::map<std::string, std::vector<fs::path>>& by_item) {
    auto id = item.find("id");
    if (id != item.end() && id->is_string() && item.value("kind", json()) == "user") {
        auto it = by_item.find(id->get<std::string>());
        if (it != by_item.end() && !it->second.empty()) {
            json paths = json::array();
            // JSON strings must be UTF-8, which a file name need not be, hence the lossy
            // conversion.
            for (const fs::path& p : it->second) paths.push_back(lumvane::base::lossy_utf8_path(p));
            item["attachments"] = std::move(paths);
            return;
        }
    }
    split_attachments(item);
}

}  // namespace lumvane::assistant::service::mapping
