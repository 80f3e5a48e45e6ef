/*
 * Stateless helpers that turn loosely typed JSON and text into checked values: image bytes, a
 * token total, a suggestion fit to show, and a list of questions. Missing or malformed input gives
 * an empty result or a skipped entry, not an error. Images pass through the strict base64 decoder
 * one by one, so a bad one is dropped without losing its neighbours. A suggestion is instead taken
 * or refused whole, after normalising, trimming and a scan of its characters against sorted range
 * tables.
 */
#include "assistant/cli/ayudas.h"

#include <algorithm>
#include <iterator>
#include <array>

#include "base/text.h"

namespace cc_cli::ayudas {

namespace tool_image {

namespace {

// Value of one base64 digit, or -1.
int digito(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Packs four 6-bit digits into 24 bits and emits up to three bytes. "TQ==" gives 19 and 16, so the
// group is 0x4D0000 and the output is "M"; "TR==" leaves 0x1000 below that byte and is refused.
// Empty text decodes to an empty string, not to nothing.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool ultimo = i + 4 == text.size();
        // Padding counts in the last group alone; an '=' anywhere else reaches digito, which
        // returns -1 and refuses the text.
        size_t relleno = 0;
        if (ultimo) {
            if (text[i + 3] == '=') ++relleno;
            if (relleno && text[i + 2] == '=') ++relleno;
        }
        uint32_t grupo = 0;
        for (size_t k = 0; k < 4; ++k) {
            int v = k < 4 - relleno ? digito(static_cast<unsigned char>(text[i + k])) : 0;
            if (v < 0) return std::nullopt;
            grupo = (grupo << 6) | static_cast<uint32_t>(v);
        }
        // Bits below the last byte must be zero: one canonical text per image.
        if (relleno == 2 && (grupo & 0xFFFF) != 0) return std::nullopt;
        if (relleno == 1 && (grupo & 0xFF) != 0) return std::nullopt;
        out.push_back(static_cast<char>(grupo >> 16));
        if (relleno < 2) out.push_back(static_cast<char>((grupo >> 8) & 0xFF));
        if (relleno < 1) out.push_back(static_cast<char>(grupo & 0xFF));
    }
    return out;
}

std::vector<std::string> images(const Json* content) {
    std::vector<std::string> out;
    if (!content || !content->is_array()) return out;
    size_t vistos = 0;
    for (const Json& bloque : content->get_ref<const Json::array_t&>()) {
        if (json::texto(bloque, "type") != "image") continue;
        // The limit counts image blocks met, not images decoded: one with a bad source or bad data
        // still uses up a place.
        if (vistos++ == kMaxImagenes) break;
        const Json* source = json::objeto(bloque, "source");
        if (!source || json::texto(*source, "type") != "base64") continue;
        auto data = json::texto(*source, "data");
        if (!data) continue;
        if (auto bytes = decode_base64(*data)) out.push_back(std::move(*bytes));
    }
    return out;
}

}  // namespace tool_image

namespace context_usage {

bool is_synthetic(const Json& message) {
    auto model = json::texto(message, "model");
    return model && !model->empty() && model->front() == '<';
}

// Nothing means that no counter was present, which differs from a total of 0.
std::optional<int64_t> tokens(const Json* usage) {
    if (!usage || !usage->is_object()) return std::nullopt;
    std::optional<int64_t> total;
    for (const char* clave : {"input_tokens", "cache_creation_input_tokens",
                              "cache_read_input_tokens", "output_tokens"}) {
        if (auto n = json::entero(*usage, clave)) {
            int64_t suma;
            if (__builtin_add_overflow(total.value_or(0), *n, &suma)) {
                // A sum can overflow only when both terms have the same sign, so the sign of *n
                // tells which end to clamp to.
                suma = *n > 0 ? INT64_MAX : INT64_MIN;
            }
            total = suma;
        }
    }
    return total;
}

}  // namespace context_usage

namespace prompt_suggestion {

namespace {

struct Rango {
    char32_t desde, hasta;
};

// Generated from the Unicode 16.0 general categories Cc, Cf, Zl and Zp.
#include "categorias_control.inc"

// Invisible, filler and variation characters refused besides those categories.
constexpr Rango kRechazados[] = {
    {0x0040, 0x0040}, {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFF20, 0xFF20},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

template <size_t N>
bool en(const Rango (&rangos)[N], char32_t c) {
    // Needs ranges in ascending order without overlaps. The search finds the first range starting
    // after c, so the one before it is the sole candidate: for U+200C in kRechazados it stops at
    // 0x202A and tests 0x200B to 0x200F.
    auto it = std::upper_bound(std::begin(rangos), std::end(rangos), c,
                               [](char32_t v, const Rango& r) { return v < r.desde; });
    return it != std::begin(rangos) && c <= std::prev(it)->hasta;
}

// Next scalar of valid UTF-8 at `i`, advancing `i`.
char32_t siguiente(std::string_view s, size_t& i) {
    // The caller must keep i below the size, as the first byte is read unchecked.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The mask drops the length marker of the lead byte: for C3 A9, len is 2 and the mask 0x1F,
    // leaving 3, and the next byte makes it 0xE9.
    char32_t v = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len && i + k < s.size(); ++k) v = (v << 6) | (b(i + k) & 0x3F);
    i += len;
    return v;
}

}  // namespace

bool es_control_o_formato(char32_t c) {
    return en(kCategoriasControl, c);
}

std::optional<std::string> sanitize(std::string_view text) {
    // The limit applies to the text as received, before normalising and trimming, so surrounding
    // white space counts too.
    if (lumvane::base::count_scalars(text) > kMaxCaracteres) return std::nullopt;
    const std::string normal = lumvane::base::nfc(text);
    const std::string_view limpio = lumvane::base::trim(normal);
    if (limpio.empty()) return std::nullopt;
    size_t i = 0;
    const char32_t primero = siguiente(limpio, i);
    // NFC leaves the full-width '!' and '/' as they are, so they are compared separately.
    if (primero == U'!' || primero == U'/' || primero == 0xFF01 || primero == 0xFF0F) {
        return std::nullopt;
    }
    // Starts again from 0 so that the first character is checked against the tables too. Trimming
    // came earlier, so a line feed at either end is harmless while one inside refuses the text.
    for (i = 0; i < limpio.size();) {
        const char32_t c = siguiente(limpio, i);
        if (en(kRechazados, c) || es_control_o_formato(c)) return std::nullopt;
    }
    return std::string(limpio);
}

}  // namespace prompt_suggestion

namespace ask_questions {

std::vector<AskQuestion> parse_object(const Json& input) {
    std::vector<AskQuestion> out;
    for (const Json& q : json::lista(input, "questions")) {
        auto texto = json::texto(q, "question");
        // A question without text is dropped with its options, whereas a missing header or
        // description becomes "". A question may end up with no options.
        if (!texto) continue;
        AskQuestion pregunta;
        pregunta.question = std::string(*texto);
        pregunta.header = std::string(json::texto(q, "header").value_or(""));
        pregunta.multi_select = json::es_verdadero(q, "multiSelect");
        for (const Json& o : json::lista(q, "options")) {
            auto label = json::texto(o, "label");
            if (!label) continue;
            pregunta.options.push_back(
                {std::string(*label), std::string(json::texto(o, "description").value_or(""))});
        }
        out.push_back(std::move(pregunta));
    }
    return out;
}

}  // namespace ask_questions

}  // namespace cc_cli::ayudas
