// Compiles a PCRE2 pattern once and searches texts with it, giving back one group as a view into
// the searched text. A pattern that does not compile leaves `code_` null, and each search then
// finds nothing. The width has to be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/pattern.h"

#include <pcre2.h>

namespace lumvane::base {

void Pattern::Free::operator()(pcre2_real_code_8* code) const {
    pcre2_code_free(code);
}

Pattern::Pattern(std::string_view pattern, Mode mode) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t options = mode == Mode::Unicode ? PCRE2_UTF | PCRE2_UCP : 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                              &error, &offset, nullptr));
}

Pattern::~Pattern() = default;

std::optional<std::string_view> Pattern::capture(std::string_view text, int group) const {
    if (!code_) return std::nullopt;
    // Match data per search: the compiled pattern is shared by threads.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    const int found = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                  text.size(), 0, 0, data.get(), nullptr);
    // `found` is one more than the highest group that matched; negative means no match or an
    // error.
    if (found < 0 || group >= found) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // A group can be unset below one that matched: `(a)|(b)` on "b" gives `found` 3 with group 1
    // unset.
    if (ovector[2 * group] == PCRE2_UNSET) return std::nullopt;
    return text.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
}

bool Pattern::search(std::string_view text) const {
    return capture(text, 0).has_value();
}

}  // namespace lumvane::base
