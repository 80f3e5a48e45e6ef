/*
 * Holds the checks and conversions applied to untyped input before it becomes event data: base64
 * images, token totals, suggested prompts and question lists. Malformed input gives an empty
 * optional or is skipped, not reported as an error. The groups share no state; each works only on
 * its arguments and constant tables. Suggested prompts pass through length, normalization,
 * trimming and character checks in that order, since the later checks look at the normalized text.
 */
#include "assistant/cli/helpers.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/text.h"

namespace lumvane::assistant::cli::helpers {

namespace tool_image {

namespace {

// Value of one base64 digit, or -1.
int digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Padding is required, so an unpadded text is refused. An empty text passes and decodes to an
    // empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last_one = i + 4 == text.size();
        size_t filler = 0;
        if (last_one) {
            // Padding counts only at the end of the last group. An equals sign anywhere else
            // reaches digit(), gives -1 and rejects the text.
            if (text[i + 3] == '=') ++filler;
            if (filler && text[i + 2] == '=') ++filler;
        }
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            int v = k < 4 - filler ? digit(static_cast<unsigned char>(text[i + k])) : 0;
            if (v < 0) return std::nullopt;
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // Bits below the last byte must be zero: one canonical text per image.
        if (filler == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        // With one filler the group carries 16 bits of data. The two-filler case keeps 8: "TQ=="
        // gives 0x4D0000 and decodes to "M", while "TR==" gives 0x4D1000 and is refused.
        if (filler == 1 && (group & 0xFF) != 0) return std::nullopt;
        out.push_back(static_cast<char>(group >> 16));
        if (filler < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (filler < 1) out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

std::vector<std::string> images(const Json* content) {
    std::vector<std::string> out;
    if (!content || !content->is_array()) return out;
    size_t seen_ones = 0;
    for (const Json& block : content->get_ref<const Json::array_t&>()) {
        if (json::text(block, "type") != "image") continue;
        // Image blocks count towards the limit before they are decoded, so broken ones also use it
        // up and bound the work.
        if (seen_ones++ == kMaxImages) break;
        const Json* source = json::object(block, "source");
        if (!source || json::text(*source, "type") != "base64") continue;
        auto data = json::text(*source, "data");
        if (!data) continue;
        if (auto bytes = decode_base64(*data)) out.push_back(std::move(*bytes));
    }
    return out;
}

}  // namespace tool_image

namespace context_usage {

bool is_synthetic(const Json& message) {
    auto model = json::text(message, "model");
    return model && !model->empty() && model->front() == '<';
}

std::optional<int64_t> tokens(const Json* usage) {
    if (!usage || !usage->is_object()) return std::nullopt;
    // Stays empty until one key holds an integer, which keeps "no usage known" apart from a real
    // total of zero.
    std::optional<int64_t> total;
    for (const char* key : {"input_tokens", "cache_creation_input_tokens",
                            "cache_read_input_tokens", "output_tokens"}) {
        if (auto n = json::integer(*usage, key)) {
            int64_t sum;
            if (__builtin_add_overflow(total.value_or(0), *n, &sum)) {
                // A sum can overflow only when both operands have the same sign, so the sign of *n
                // tells which limit to clamp to.
                sum = *n > 0 ? INT64_MAX : INT64_MIN;
            }
            total = sum;
        }
    }
    return total;
}

}  // namespace context_usage

namespace prompt_suggestion {

namespace {

// Both ends are inclusive.
struct Range {
    char32_t from, until;
};

// Generated from the Unicode 16.0 general categories Cc, Cf, Zl and Zp.
#include "control_categories.inc"

// Invisible, filler and variation characters refused besides those categories.
constexpr Range kRefused[] = {
    {0x0040, 0x0040}, {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFF20, 0xFF20},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

template <size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c) {
    // Needs ranges sorted by start and free of overlap, as only the last range starting at or
    // before c is tested. U+200D falls in 200B..200F; U+2010 lands on the same range but lies past
    // its end.
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                               [](char32_t v, const Range& r) { return v < r.from; });
    return it != std::begin(ranges) && c <= std::prev(it)->until;
}

// Next scalar of valid UTF-8 at `i`, advancing `i`.
char32_t next_one(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 80 8B thus gives U+200B.
    char32_t v = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len && i + k < s.size(); ++k) v = (v << 6) | (b(i + k) & 0x3F);
    i += len;
    return v;
}

}  // namespace

bool is_control_or_format(char32_t c) {
    return in_ranges(kControlCategories, c);
}

std::optional<std::string> sanitize(std::string_view text) {
    // Measured on the raw text, so an overlong input is dropped before it costs a normalization.
    if (lumvane::base::count_scalars(text) > kMaxCharacters) return std::nullopt;
    const std::string normal = lumvane::base::nfc(text);
    const std::string_view clean = lumvane::base::trim(normal);
    if (clean.empty()) return std::nullopt;
    size_t i = 0;
    const char32_t first = next_one(clean, i);
    // The fullwidth forms are listed as well because NFC does not fold them into their ASCII
    // counterparts.
    if (first == U'!' || first == U'/' || first == 0xFF01 || first == 0xFF0F) {
        return std::nullopt;
    }
    for (i = 0; i < clean.size();) {
        const char32_t c = next_one(clean, i);
        // One refused character discards the whole text instead of being cut out. The refused
        // table also holds the at sign, U+0040, and its fullwidth form.
        if (in_ranges(kRefused, c) || is_control_or_format(c)) return std::nullopt;
    }
    return std::string(clean);
}

}  // namespace prompt_suggestion

namespace ask_questions {

std::vector<AskQuestion> parse_object(const Json& input) {
    std::vector<AskQuestion> out;
    for (const Json& q : json::list(input, "questions")) {
        auto text = json::text(q, "question");
        // A question without text is dropped, but one whose options are all missing or unlabelled
        // is kept with an empty list.
        if (!text) continue;
        AskQuestion question;
        question.question = std::string(*text);
        question.header = std::string(json::text(q, "header").value_or(""));
        question.multi_select = json::is_true(q, "multiSelect");
        for (const Json& o : json::list(q, "options")) {
            auto label = json::text(o, "label");
            if (!label) continue;
            question.options.push_back(
                {std::string(*label), std::string(json::text(o, "description").value_or(""))});
        }
        out.push_back(std::move(question));
    }
    return out;
}

}  // namespace ask_questions

}  // namespace lumvane::assistant::cli::helpers
