/*
 * Turns the input of an editing tool into a bounded list of removed, added and context lines for
 * one file. The texts are cut into views that keep their line breaks, matched through a
 * longest-common-subsequence table, then trimmed to two lines of context around each change. The
 * views point into the caller's text, so the text must outlive the matching; the resulting lines
 * own their strings. Counts of added and removed lines cover the whole edit, even where the stored
 * lines stop at the cap.
 */
#include "assistant/cli/diff.h"

#include <cstdint>

#include "base/text.h"

namespace lumvane::assistant::cli::diff {

namespace {

// Each line with its line break, if it has one: a last line without a break
// then differs from the same text with one, as git counts them. A final line
// break starts no line of its own, and an empty text has no lines at all.
std::vector<std::string_view> split_views(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string without_break(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return std::string(line);
}

bool table_fits(size_t n, size_t m) {
    // Divides instead of multiplying, so (n + 1) * (m + 1) cannot overflow before it is compared
    // with the limit.
    return (m + 1) <= kMaxTableCells / (n + 1);
}

// The full diff before trimming, every line of both texts in order.
std::vector<DiffLine> full_diff(const std::vector<std::string_view>& o,
                                const std::vector<std::string_view>& w) {
    const size_t n = o.size(), m = w.size();
    std::vector<DiffLine> full;
    full.reserve(n + m);
    if (!table_fits(n, m)) {
        // Too large to search: a whole replacement keeps memory bounded.
        for (auto line : o) full.push_back({LineKind::Removed, without_break(line)});
        for (auto line : w) full.push_back({LineKind::Added, without_break(line)});
        return full;
    }

    const size_t cols = m + 1;
    // Cell (i, j) holds the length of the longest common subsequence of o[i..] and w[j..]. The
    // extra row and column stay zero as the base case, and filling from the end makes both
    // neighbours ready when a cell needs them.
    std::vector<uint32_t> t((n + 1) * cols, 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return t[i * cols + j]; };
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            at(i, j) = o[i] == w[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }

    std::vector<bool> removed(n, true), added(m, true);
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (o[i] == w[j]) {
            removed[i++] = false;
            added[j++] = false;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            // Skipping w[j] keeps the longer match, so it stays marked as added. On a tie the old
            // line is dropped instead: a,b against b,a gives removed a, context b, added a.
            ++j;
        } else {
            ++i;
        }
    }

    size_t i = 0, j = 0;
    while (true) {
        while (i < n && removed[i]) full.push_back({LineKind::Removed, without_break(o[i++])});
        // Removed lines are drained before this test, so they come before the additions at the
        // same place and none is lost once the new text runs out.
        if (j >= m) break;
        if (added[j]) {
            full.push_back({LineKind::Added, without_break(w[j++])});
        } else {
            // Neither line is marked, so o[i] and w[j] are a matched pair and both indexes must
            // move together.
            full.push_back({LineKind::Context, without_break(o[i])});
            ++i;
            ++j;
        }
    }
    return full;
}

bool is_change(const DiffLine& l) {
    return l.kind == LineKind::Added || l.kind == LineKind::Removed;
}

}  // namespace

std::vector<std::string> DiffLine::split(std::string_view text) {
    std::vector<std::string> lines;
    for (auto line : split_views(text)) lines.push_back(without_break(line));
    return lines;
}

std::vector<DiffLine> DiffLine::diff(std::string_view old_text, std::string_view new_text) {
    std::vector<DiffLine> full = full_diff(split_views(old_text), split_views(new_text));

    const size_t len = full.size();
    std::vector<bool> kept(len, false);
    bool has_change = false;
    for (size_t c = 0; c < len; ++c) {
        if (!is_change(full[c])) continue;
        has_change = true;
        size_t from = c >= 2 ? c - 2 : 0;
        // The loop body runs only when len is above zero, so len - 1 cannot wrap.
        size_t to = std::min(len - 1, c + 2);
        for (size_t k = from; k <= to; ++k) kept[k] = true;
    }
    if (!has_change) return {};

    size_t last = 0;
    for (size_t k = 0; k < len; ++k) {
        if (kept[k]) last = k;
    }
    std::vector<DiffLine> out;
    for (size_t k = 0; k < len; ++k) {
        if (kept[k]) {
            out.push_back(std::move(full[k]));
        } else if (!out.empty() && out.back().kind != LineKind::Gap && k < last) {
            // One gap stands for a whole skipped run between kept lines, with none at either end.
            // With changes at 2 and 10 of 20 entries, 0 to 4 and 8 to 12 are kept and a single gap
            // replaces 5 to 7.
            out.push_back({LineKind::Gap, ""});
        }
    }
    return out;
}

namespace {

std::string_view text_or_empty(const Json& v, std::string_view key) {
    return json::text(v, key).value_or(std::string_view());
}

void add(FileEdit& edit, std::vector<DiffLine>&& lines) {
    for (auto& l : lines) {
        if (l.kind == LineKind::Added) ++edit.added;
        if (l.kind == LineKind::Removed) ++edit.removed;
        // Past the cap the loop goes on, because the counters must still see the remaining lines.
        // Gap lines use up room here but count as no change.
        if (edit.lines.size() < kMaxEditLines) edit.lines.push_back(std::move(l));
    }
}

}  // namespace

std::optional<FileEdit> file_edit(std::string_view tool_name, const Json& input) {
    auto path = json::text(input, "file_path");
    if (!path) return std::nullopt;
    FileEdit edit;
    edit.path = std::string(*path);
    if (tool_name == "Edit") {
        add(edit,
            DiffLine::diff(text_or_empty(input, "old_string"), text_or_empty(input, "new_string")));
    } else if (tool_name == "MultiEdit") {
        for (const Json& e : json::list(input, "edits")) {
            if (!e.is_object()) continue;
            // Each entry is diffed on its own and appended in list order, so context belongs to
            // that entry's strings and not to the file.
            add(edit,
                DiffLine::diff(text_or_empty(e, "old_string"), text_or_empty(e, "new_string")));
        }
    } else if (tool_name == "Write") {
        // Only the kept lines are copied: a large new file costs its split alone.
        for (auto line : split_views(text_or_empty(input, "content"))) {
            ++edit.added;
            if (edit.lines.size() < kMaxEditLines) {
                edit.lines.push_back({LineKind::Added, without_break(line)});
            }
        }
    } else {
        return std::nullopt;
    }
    return edit;
}

}  // namespace lumvane::assistant::cli::diff
