#include "base/head_tail.h"

#include <algorithm>

namespace lumvane::base {

namespace {

// How many bytes of `text` remain once a UTF-8 character cut at its end is
// dropped.
size_t whole_characters(std::string_view text) {
    // A character takes at most four bytes: its first byte is among the last four.
    for (size_t back = 1; back <= std::min<size_t>(4, text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xc0) == 0x80) continue;  // a continuation byte
        const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

}  // namespace

void HeadAndTail::append(std::string_view bytes) {
    total_ += bytes.size();
    const size_t to_head = std::min(bytes.size(), bounds_.head - head_.size());
    head_.append(bytes.substr(0, to_head));
    bytes.remove_prefix(to_head);
    if (bytes.empty()) return;
    // Only the last `tail` bytes of a long chunk can stay.
    if (bytes.size() > bounds_.tail) {
        const size_t skipped = bytes.size() - bounds_.tail;
        before_tail_ = bytes[skipped - 1];
        tail_.clear();
        bytes.remove_prefix(skipped);
    }
    tail_.append(bytes);
    // Dropped in batches: the tail holds at most twice its bound.
    if (tail_.size() > 2 * bounds_.tail) trim_tail();
}

void HeadAndTail::trim_tail() {
    if (tail_.size() <= bounds_.tail) return;
    const size_t dropped = tail_.size() - bounds_.tail;
    before_tail_ = tail_[dropped - 1];
    tail_.erase(0, dropped);
}

HeadAndTail::Kept HeadAndTail::take() && {
    trim_tail();
    Kept kept;
    if (head_.size() + tail_.size() == total_) {
        kept.text = std::move(head_);
        kept.text.append(tail_);
        return kept;
    }
    head_.erase(whole_characters(head_));
    size_t tail_start = 0;
    if (before_tail_ != '\n') {
        const size_t first_end = tail_.find('\n');
        tail_start = first_end == std::string::npos ? tail_.size() : first_end + 1;
    }
    kept.cut = head_.size();
    kept.left_out = total_ - head_.size() - (tail_.size() - tail_start);
    kept.text = std::move(head_);
    kept.text.append(std::string_view(tail_).substr(tail_start));
    return kept;
}

}  // namespace lumvane::base
