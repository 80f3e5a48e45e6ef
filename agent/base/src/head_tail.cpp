#include "base/head_tail.h"

#include <algorithm>

namespace lumvane::base {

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
    const size_t head_end = head_.rfind('\n');
    head_.resize(head_end == std::string::npos ? 0 : head_end + 1);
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
