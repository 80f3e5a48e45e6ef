#include "transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace lumvane::host {

std::optional<std::string> LineReader::next() {
    std::string line;
    for (;;) {
        size_t end = buffer_.find('\n', start_ + scanned_);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            start_ = end + 1;
            break;
        }
        scanned_ = buffer_.size() - start_;
        if (ended_ || !fill()) {
            ended_ = true;
            if (start_ == buffer_.size()) return std::nullopt;
            line.assign(buffer_, start_);
            start_ = buffer_.size();
            break;
        }
    }
    scanned_ = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!lumvane::base::is_valid_utf8(line)) {
        ended_ = true;
        start_ = buffer_.size();
        return std::nullopt;
    }
    return line;
}

bool LineReader::fill() {
    constexpr size_t kChunk = 64 * 1024;
    // What was taken goes first, so the buffer holds at most one partial
    // line and one chunk.
    buffer_.erase(0, start_);
    start_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kChunk);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + had, kChunk);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    return n > 0;
}

bool LineReader::more_waiting() const {
    if (start_ < buffer_.size()) return true;
    if (ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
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
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

lumvane::base::json parse_line(std::string_view line) {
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

}  // namespace lumvane::host
