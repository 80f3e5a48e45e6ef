// Cutting a text at conflict markers, and the leftover-marker test.
#include "core/git/conflict.h"

namespace lumvane::core::conflict {

namespace {

// Lines keep their "\n"; the last one may lack it.
std::vector<std::string_view> raw_lines(std::string_view text) {
    // Joining the pieces gives the text back exactly: "a\nb" yields "a\n" and "b", and an empty
    // text yields no lines. The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Markers are compared without line ends so that "=======\r\n" passes the exact test in
// separates().
std::string_view without_line_ends(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool opens(std::string_view test) {
    return test.starts_with("<<<<<<<");
}
bool starts_base(std::string_view test) {
    return test.starts_with("|||||||");
}
// Unlike the other markers this one carries no label, so the whole line must match; a longer
// underline such as "========" stays ordinary text.
bool separates(std::string_view test) {
    return test == "=======";
}
bool closes(std::string_view test) {
    return test.starts_with(">>>>>>>");
}

enum class State { Common, Ours, Base, Theirs };

}  // namespace

// A lone "=======" is not enough, as it may be plain text such as a heading's underline.
bool with_markers(std::string_view text) {
    for (std::string_view line : raw_lines(text)) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (opens(line) || closes(line)) return true;
    }
    return false;
}

// Walks the lines as a state machine. "a\n<<<<<<< x\nb\n=======\nc\n>>>>>>> y\n" gives common
// "a\n", then a conflict with ours "b\n", no base and theirs "c\n". A marker that does not fit the
// current state is kept as text of that side.
std::vector<Segment> parse_markers(std::string_view text) {
    std::vector<Segment> segments;
    std::string common, ours, theirs;
    std::optional<std::string> base;
    // Every line of an open block, markers included, so an unclosed block can
    // be given back whole.
    std::string block;
    State state = State::Common;

    for (std::string_view line : raw_lines(text)) {
        std::string_view test = without_line_ends(line);
        if (state != State::Common) block.append(line);
        switch (state) {
            case State::Common:
                if (opens(test)) {
                    if (!common.empty()) segments.push_back(CommonSegment{std::move(common)});
                    // A moved-from string has no guaranteed content, so it is cleared before
                    // reuse.
                    common.clear();
                    block.assign(line);
                    state = State::Ours;
                } else {
                    common.append(line);
                }
                break;
            case State::Ours:
                if (starts_base(test)) {
                    // Set even if no lines follow, so an empty base section differs from a block
                    // without one.
                    base.emplace();
                    state = State::Base;
                } else if (separates(test)) {
                    state = State::Theirs;
                } else {
                    ours.append(line);
                }
                break;
            case State::Base:
                if (separates(test)) {
                    state = State::Theirs;
                } else {
                    base->append(line);
                }
                break;
            case State::Theirs:
                if (closes(test)) {
                    segments.push_back(
                        ConflictSegment{std::move(ours), std::move(base), std::move(theirs)});
                    ours.clear();
                    theirs.clear();
                    base.reset();
                    block.clear();
                    state = State::Common;
                } else {
                    theirs.append(line);
                }
                break;
        }
    }
    // A block still open at the end is kept as plain text, so rebuilding the
    // file from its segments loses none of its lines.
    if (state != State::Common) {
        // Here common is empty, as it was cleared when the block opened, so nothing is overwritten
        // below. Appending to a preceding common segment avoids two in a row.
        if (!segments.empty() && std::holds_alternative<CommonSegment>(segments.back())) {
            std::get<CommonSegment>(segments.back()).text.append(block);
        } else {
            common = std::move(block);
        }
    }
    if (!common.empty()) segments.push_back(CommonSegment{std::move(common)});
    return segments;
}

}  // namespace lumvane::core::conflict
