/*
 * Reads transcripts whole or backwards in chunks, and picks JSON objects or their kind out of
 * single lines. The backward reader carries the tail of a cut line from one call to the next, and
 * drops a line whose carried part grows past a limit, so memory stays bounded. The lines it
 * returns are views into its own buffer and last until the next call.
 */
#include "file.h"

#include <unistd.h>

#include <cerrno>

namespace lumvane::assistant::transcripts::file {

lumvane::base::Expected<Opened, std::error_code> open(const std::filesystem::path& path) {
    // A pipe named like a transcript must not hang the caller.
    return lumvane::base::open_regular(path, lumvane::base::Links::Refuse);
}

// Uses pread, so the descriptor's own position neither matters nor moves. On failure `out` already
// has its full length but not all of its contents, so check the error first.
std::error_code read_at(int fd, uint64_t offset, size_t len, std::string& out) {
    out.resize(len);
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, out.data() + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::generic_category());
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        done += static_cast<size_t>(n);
    }
    return {};
}

std::optional<std::string> read_all(const std::filesystem::path& path) {
    return lumvane::base::read_whole_file(path, {kWholeLimit, lumvane::base::Links::Refuse});
}

// Parsing is told not to throw: malformed text gives a discarded value, which is not an object and
// so ends as nothing.
std::optional<lumvane::base::json> object(std::string_view line) {
    auto value = lumvane::base::json::parse(line.begin(), line.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string_view> initial_kind(std::string_view line) {
    static constexpr std::string_view kStart = "{\"type\":\"";
    if (!line.starts_with(kStart)) return std::nullopt;
    line.remove_prefix(kStart.size());
    size_t end = line.find_first_of("\"\\");
    if (end == std::string_view::npos || line[end] != '"') return std::nullopt;
    return line.substr(0, end);
}

// Lines come in file order within one call, while successive calls go towards the start. An empty
// list without an error can just mean that a long line is still being gathered, so loop on the
// position, not on the list.
std::error_code Backward::read(std::vector<std::string_view>& lines) {
    lines.clear();
    if (offset_ == 0) return {};
    const uint64_t start = offset_ > kChunk ? offset_ - kChunk : 0;
    if (auto ec = read_at(fd_, start, offset_ - start, chunk_)) return ec;
    offset_ = start;

    size_t from = 0;
    if (start > 0) {
        size_t nl = chunk_.find('\n');
        if (nl == std::string::npos) {
            carried_ += chunk_.size();
            if (carried_ > kLineLimit) {
                // Too long to keep: the line is dropped as it is read.
                oversized_ = true;
                carry_ = {};
            }
            // Once oversized, further pieces of the same line are discarded too, until a chunk
            // with a newline shows where it began.
            if (!oversized_) carry_.insert(carry_.begin(), std::move(chunk_));
            chunk_.clear();
            return {};
        }
        from = nl + 1;
    }
    used_.assign(chunk_, from);
    if (oversized_) {
        // The last line here began the line that was dropped.
        size_t last = used_.rfind('\n');
        // Keeps the newline and what precedes it: "{a}\n{b" becomes "{a}\n". Without a newline the
        // whole buffer belongs to the dropped line. This must happen before the carry is appended.
        used_.resize(last == std::string::npos ? 0 : last + 1);
        oversized_ = false;
    }
    for (const auto& piece : carry_) used_ += piece;
    carry_.clear();
    carried_ = 0;
    if (from > 0) {
        carry_.push_back(chunk_.substr(0, from - 1));
        // The count restarts with the new partial line, leaving out its newline, so the limit
        // applies to each line separately.
        carried_ = from - 1;
    }

    std::string_view all(used_);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        size_t end = nl == std::string_view::npos ? all.size() : nl;
        if (end > pos) lines.push_back(all.substr(pos, end - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return {};
}

}  // namespace lumvane::assistant::transcripts::file
