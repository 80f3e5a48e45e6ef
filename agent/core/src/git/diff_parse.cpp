// Unified diff text read into hunks of numbered lines.
#include <algorithm>
#include <limits>

#include "core/git/diff.h"

namespace lumvane::core {

const char* name_of(DiffLineKind k) {
    // The order must follow the numeric values of DiffLineKind, which index the table.
    static const char* const kNames[] = {"context", "added", "removed"};
    return kNames[static_cast<int>(k)];
}

namespace {
// An added line has no old number and a removed one no new number; the missing side is written as
// null.
void line_number(lumvane::base::JsonWriter& w, const std::optional<uint32_t>& n) {
    if (n) {
        w.number(*n);
    } else {
        w.null();
    }
}
}  // namespace

void write_json(lumvane::base::JsonWriter& w, const DiffLine& l) {
    w.begin_object();
    w.key("kind");
    w.string(name_of(l.kind));
    w.key("newLine");
    line_number(w, l.new_line);
    w.key("oldLine");
    line_number(w, l.old_line);
    w.key("text");
    w.string(l.text);
    w.end_object();
}

void write_json(lumvane::base::JsonWriter& w, const Hunk& h) {
    w.begin_object();
    w.key("header");
    w.string(h.header);
    w.key("lines");
    lumvane::base::write_json_array(w, h.lines);
    w.end_object();
}

// Keys are written in alphabetical order, as in the two writers above. The shared text that backs
// the lines is not written itself.
void write_json(lumvane::base::JsonWriter& w, const FileDiff& d) {
    w.begin_object();
    w.key("additions");
    w.number(d.additions);
    w.key("binary");
    w.boolean(d.binary);
    w.key("deletions");
    w.number(d.deletions);
    w.key("hunks");
    lumvane::base::write_json_array(w, d.hunks);
    w.key("path");
    w.string(d.path);
    w.key("truncated");
    w.boolean(d.truncated);
    w.end_object();
}

namespace diff {

namespace {

// One word of a hunk header ("-12,5", "+14"): its sign dropped, the part before
// the comma read as a number; anything unreadable is 0.
uint32_t header_number(std::string_view word) {
    // "-12,5" loses its sign, is cut at the comma and gives 12.
    if (word.empty()) return 0;
    word.remove_prefix(1);
    word = word.substr(0, word.find(','));
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return 0;
    uint64_t value = 0;
    for (char ch : word) {
        if (ch < '0' || ch > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        // Checked after each digit, so the 64-bit value cannot overflow first; 4294967296 gives 0.
        if (value > std::numeric_limits<uint32_t>::max()) return 0;
    }
    return static_cast<uint32_t>(value);
}

// The first two words after "@@ ", split at single spaces.
std::pair<uint32_t, uint32_t> header_starts(std::string_view line) {
    // Callers must pass a line that begins with "@@ ". "@@ -12,5 +14,6 @@" gives 12 and 14, and a
    // missing second word gives 0.
    std::string_view rest = line.substr(3);
    size_t first_end = rest.find(' ');
    std::string_view first = rest.substr(0, first_end);
    std::string_view second;
    if (first_end != std::string_view::npos) {
        std::string_view after = rest.substr(first_end + 1);
        second = after.substr(0, after.find(' '));
    }
    return {header_number(first), header_number(second)};
}

// How many lines a hunk header announces on both sides ("-12,5 +14,6" gives
// 11; a side without a count has one line): room to reserve, never trusted
// beyond what the rest of the text could hold.
size_t announced_lines(std::string_view line, size_t bytes_left) {
    size_t total = 0;
    std::string_view rest = line.substr(3);
    for (int side = 0; side < 2; ++side) {
        size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        size_t comma = word.find(',');
        uint64_t count = 1;
        if (comma != std::string_view::npos) {
            count = 0;
            for (char ch : word.substr(comma + 1)) {
                // Stopping once the count passes the bytes left keeps a very long number from
                // overflowing; the sum is capped below anyway.
                if (ch < '0' || ch > '9' || count > bytes_left) break;
                count = count * 10 + static_cast<uint64_t>(ch - '0');
            }
        }
        total += static_cast<size_t>(std::min<uint64_t>(count, bytes_left));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Every line takes at least its line break.
    return std::min(total, bytes_left / 2 + 1);
}

}  // namespace

// Fills the hunks, the counters and the binary flag of a FileDiff; path and truncated are left to
// the caller. A header sets both line counters, and each body line advances the side or sides it
// belongs to.
void parse(std::string kept, FileDiff& into) {
    // The text moves to its final place before any view is taken, because views into the parameter
    // would dangle after the return.
    into.text = std::make_shared<const std::string>(std::move(kept));
    const std::string_view text = *into.text;
    uint32_t old_no = 0;
    uint32_t new_no = 0;
    Hunk* hunk = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = next;
        // Drops the carriage return of files with CRLF line ends, so it does not show up in the
        // line's text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.starts_with("Binary files ") || line == "GIT binary patch") {
            into.binary = true;
            continue;
        }
        if (line.starts_with("@@ ")) {
            // Adding a hunk may move the earlier ones in memory, so the pointer is taken afresh
            // here and used only until the next header.
            hunk = &into.hunks.emplace_back(Hunk{line, {}});
            std::tie(old_no, new_no) = header_starts(line);
            hunk->lines.reserve(announced_lines(line, text.size() - start));
            continue;
        }
        // Skips the file headers, whose "---" and "+++" lines would otherwise count as a removal
        // and an addition.
        if (hunk == nullptr) continue;
        // A wholly empty line inside a hunk is taken as a blank context line, so both counters
        // still advance.
        char marker = line.empty() ? ' ' : line[0];
        std::string_view body = line.empty() ? line : line.substr(1);
        switch (marker) {
            case ' ':
                // From starts 12 and 14, the lines " a", "-b", "+c", " d" are numbered 12/14, 13
                // on the old side, 15 on the new side, and 14/16.
                hunk->lines.push_back({DiffLineKind::Context, old_no++, new_no++, body});
                break;
            case '+':
                hunk->lines.push_back({DiffLineKind::Added, std::nullopt, new_no++, body});
                ++into.additions;
                break;
            case '-':
                hunk->lines.push_back({DiffLineKind::Removed, old_no++, std::nullopt, body});
                ++into.deletions;
                break;
            default:
                // "\ No newline at end of file" and anything else git adds.
                break;
        }
    }
}

}  // namespace diff
}  // namespace lumvane::core
