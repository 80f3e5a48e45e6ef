/*
 * Reads request lines, parses them with a limit on nesting, and writes answer lines.
 * LineReader::next hands out raw text, parse_line turns it into JSON, and OutputWriter::send puts
 * a value through a temporary Line whose destructor finishes the line.
 */
#include "transport.h"

#include "base/text.h"

namespace lumvane_agent {

std::optional<std::string> LineReader::next() {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stream_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // To the caller, bytes that are not UTF-8 look the same as end of input.
    if (!lumvane::base::is_valid_utf8(line)) return std::nullopt;
    return line;
}

namespace {

// Counts brackets outside strings, without building anything.
bool nests_too_deep(std::string_view text) {
    size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Exactly kMaxNesting open brackets pass; one more stops the scan.
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

lumvane::base::json parse_line(std::string_view line) {
    // Gives the same discarded value as a syntax error, so callers need one test for both, and the
    // parser never sees the deep text.
    if (nests_too_deep(line)) return lumvane::base::json(lumvane::base::json::value_t::discarded);
    return lumvane::base::json::parse(line, nullptr, false);
}

void OutputWriter::send(const lumvane::base::json& value) {
    std::string text = lumvane::base::dump_compact(value);
    Line(*this).put(text);
}

void OutputWriter::Line::put(std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), out_.stream_);
}

OutputWriter::Line::~Line() {
    std::fputc('\n', out_.stream_);
    std::fflush(out_.stream_);
    std::clearerr(out_.stream_);
}

}  // namespace lumvane_agent
