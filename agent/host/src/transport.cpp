/*
 * Frames request lines from a descriptor, parses them and writes output lines whole. LineReader
 * works on one buffer, where start_ marks what has been taken and scanned_ what has been searched,
 * and next() calls fill() only when no complete line is left. parse_line checks the nesting before
 * the JSON library sees the text. Output goes through OutputWriter::Line, which holds the writer's
 * mutex from its construction until the newline is flushed.
 */
#include "transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/json_empty.h"
#include "base/text.h"

namespace lumvane::host {

std::optional<std::string> LineReader::next() {
    std::string line;
    for (;;) {
        // Resumes after the bytes already searched, so a long line that comes in many chunks is
        // not searched from its beginning each time.
        size_t end = buffer_.find('\n', start_ + scanned_);
        if (end != std::string::npos && dropping_) {
            start_ = end + 1;
            scanned_ = 0;
            dropping_ = false;
            continue;
        }
        if (end != std::string::npos) {
            // The copy comes before start_ moves: if it throws, the line is still in the buffer
            // for drop_line() or another try.
            line.assign(buffer_, start_, end - start_);
            start_ = end + 1;
            break;
        }
        // Nothing of a dropped line is kept.
        if (dropping_) start_ = buffer_.size();
        scanned_ = buffer_.size() - start_;
        if (ended_ || !fill()) {
            ended_ = true;
            // A partial line is thrown away after a stop or while dropping; at a plain end of
            // input it is returned as the last line.
            if (stopped_ || dropping_) start_ = buffer_.size();
            if (start_ == buffer_.size()) return std::nullopt;
            line.assign(buffer_, start_);
            start_ = buffer_.size();
            break;
        }
    }
    scanned_ = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!lumvane::base::is_valid_utf8(line)) {
        // Setting ended_ and skipping the buffer makes the end final: later calls neither read
        // again nor return the lines behind the bad one.
        ended_ = true;
        start_ = buffer_.size();
        return std::nullopt;
    }
    return line;
}

void LineReader::drop_line() {
    dropping_ = true;
    // start_ still points at the line that failed, so the search begins there again and the first
    // "\n" found is that line's own.
    scanned_ = 0;
}

bool LineReader::fill() {
    constexpr size_t kChunk = 64 * 1024;
    // What was taken goes first, so the buffer holds at most one partial
    // line and one chunk.
    buffer_.erase(0, start_);
    // scanned_ stays right without a change, since it counts from start_.
    start_ = 0;
    if (stop_fd_ >= 0) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int r;
        do {
            r = ::poll(p, 2, -1);
        } while (r < 0 && errno == EINTR);
        // The stop is looked at first, so when both descriptors are ready the waiting input is not
        // read.
        if (r > 0 && (p[1].revents & POLLIN)) {
            char drained[512];
            // Ends only at a read that yields nothing, so stop_fd_ has to be non-blocking.
            while (::read(stop_fd_, drained, sizeof drained) > 0) {
            }
            stopped_ = true;
            return false;
        }
    }
    const size_t had = buffer_.size();
    // Growing comes before the read: if memory runs out here, no input has been consumed.
    buffer_.resize(had + kChunk);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + had, kChunk);
    } while (n < 0 && errno == EINTR);
    // Trims the unused room: with 10 bytes kept and 5 read, 15 stay; an end or an error leaves the
    // 10.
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
    // Level 512 still passes and the 513th opening bracket refuses the text. Stray closing
    // brackets leave the depth at 0, where an unsigned count would otherwise wrap; the parser
    // deals with them.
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

using lumvane::base::json;

// The library's own document builder, which also keeps the text of a
// top-level "id" that the library reads as a double (an integer past 64
// bits, a fraction, an exponent): the answer must echo the id as written.
class IdKeepingBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
    using Base = nlohmann::detail::json_sax_dom_parser<json>;

  public:
    // The false turns off the builder's exceptions for bad JSON; parse_line sees the failure in
    // the return value instead.
    explicit IdKeepingBuilder(json& root) : Base(root, false) {}

    bool start_object(std::size_t n) {
        ++depth_;
        return Base::start_object(n);
    }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t n) {
        ++depth_;
        return Base::start_array(n);
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    bool key(std::string& k) {
        // Depth 1 is the outermost object: {"id":1.5,"params":{"id":2.5}} keeps "1.5", as the
        // inner key is met at depth 2.
        if (depth_ == 1) {
            at_id_ = k == "id";
            // With a repeated "id" the last one counts, so the text of an earlier one must not
            // survive.
            if (at_id_) id_text_.reset();
        }
        return Base::key(k);
    }
    bool number_float(double value, const std::string& text) {
        if (depth_ == 1 && at_id_) id_text_ = text;
        return Base::number_float(value, text);
    }

    const std::optional<std::string>& id_text() const { return id_text_; }

  private:
    size_t depth_ = 0;
    bool at_id_ = false;
    std::optional<std::string> id_text_;
};

}  // namespace

json parse_line(std::string_view line) {
    if (nests_too_deep(line)) return json(json::value_t::discarded);
    json value;
    IdKeepingBuilder builder(value);
    try {
        if (!json::sax_parse(line, &builder) || builder.is_errored()) {
            lumvane::base::empty_without_allocating(value);
            return json(json::value_t::discarded);
        }
    } catch (...) {
        // Out of memory halfway: what was built goes without allocating.
        lumvane::base::empty_without_allocating(value);
        throw;
    }
    if (builder.id_text() && value.is_object()) {
        auto id = value.find("id");
        // Without the swap, an id such as 12345678901234567890123 would be echoed in a rounded
        // exponent form.
        if (id != value.end() && id->is_number_float())
            *id = lumvane::base::raw_number(*builder.id_text());
    }
    return value;
}

void OutputWriter::send(const lumvane::base::json& value) {
    // Encoded before the lock is taken, so other writers don't wait for it and a failure here
    // leaves no half line.
    std::string text = lumvane::base::dump_compact(value);
    Line(*this).put(text);
}

void OutputWriter::Line::put(std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), out_.stream_);
}

OutputWriter::Line::~Line() {
    // lock_ is released only after this body, so the newline and flush belong to the same locked
    // stretch as the pieces.
    std::fputc('\n', out_.stream_);
    std::fflush(out_.stream_);
    // Clears the stream's error mark, so one failed write does not stay on record for later lines.
    std::clearerr(out_.stream_);
}

}  // namespace lumvane::host
