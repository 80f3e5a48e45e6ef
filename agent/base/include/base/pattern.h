#pragma once
// Regular expressions over outside text (the assistant program's output, shell commands) through
// PCRE2: no recursion that a long input could turn into a stack overflow.

#include <memory>
#include <optional>
#include <string_view>

struct pcre2_real_code_8;

namespace lumvane::base {

class Pattern {
  public:
    enum class Mode { Ascii, Unicode };  // Unicode: UTF-8 with Unicode `\s`, `\d` and `\b`

    // A pattern that fails to compile matches nothing.
    explicit Pattern(std::string_view pattern, Mode mode = Mode::Ascii);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Whether the pattern matches anywhere in `text`. Safe from several threads at once.
    bool search(std::string_view text) const;
    // The text of capture group `group` of the first match, if any.
    std::optional<std::string_view> capture(std::string_view text, int group = 1) const;

  private:
    struct Free {
        void operator()(pcre2_real_code_8* code) const;
    };
    std::unique_ptr<pcre2_real_code_8, Free> code_;
};

}  // namespace lumvane::base
