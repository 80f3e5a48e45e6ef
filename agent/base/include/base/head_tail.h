#pragma once
// Keeps the first and the last bytes of a text that may be too long to hold
// (what a child prints on its standard error, which a remote or a hook may
// fill without end) and counts what lies between. Holds at most head +
// 2 × tail bytes, whatever is appended.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

class HeadAndTail {
  public:
    struct Bounds {
        size_t head = 0;
        size_t tail = 0;
    };
    struct Kept {
        // All the text when it fitted; else its head and tail, joined.
        std::string text;
        // The bytes left out, which stood at `cut` in `text`.
        size_t left_out = 0;
        size_t cut = 0;
    };

    explicit HeadAndTail(Bounds bounds) : bounds_(bounds) {}

    void append(std::string_view bytes);
    // What is kept. When something was left out, the head keeps the start of
    // a line that runs into the left-out part (a reason printed as one long
    // line is still read from its start), up to the last UTF-8 character
    // that it holds whole; the tail starts at its first line start, since
    // what came before it in that line is gone. A caller that masks a secret
    // must mind the head's cut end: it may hold the secret's first bytes.
    Kept take() &&;

  private:
    // Drops the front of the tail past its bound.
    void trim_tail();

    Bounds bounds_;
    std::string head_;
    std::string tail_;
    // The byte just before the tail, once something was dropped from it.
    std::optional<char> before_tail_;
    size_t total_ = 0;
};

}  // namespace lumvane::base
