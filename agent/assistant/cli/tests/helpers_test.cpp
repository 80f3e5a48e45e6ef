/*
 * Checks the small helpers that turn loosely shaped JSON and text into values the assistant can
 * use: image bytes, token totals, prompt suggestions and question forms. Each test runs a table of
 * inputs or a few direct calls, with no state shared between tests. The common rule is that bad
 * input gives nullopt, an empty list or a default field, not an exception. Accepted and refused
 * inputs often differ by a single character or field, so each case pins one boundary.
 */
#include <gtest/gtest.h>

#include "assistant/cli/helpers.h"

using lumvane::assistant::cli::Json;
using namespace lumvane::assistant::cli::helpers;

namespace {

// The kind parameter exists so a test can build a block whose data would decode but whose source
// type is not base64.
Json image(std::string_view data, std::string_view kind = "base64") {
    return {{"type", "image"},
            {"source", {{"type", kind}, {"media_type", "image/png"}, {"data", data}}}};
}

std::string repeat(std::string_view s, size_t times_count) {
    std::string out;
    for (size_t i = 0; i < times_count; ++i) out += s;
    return out;
}

}  // namespace

TEST(ToolImage, Base64IsStrictAndPadded) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // An empty text decodes to empty bytes, which is not the same as nullopt. "YQ==" and "YR=="
    // both carry the byte 97 ("a"), but Q is 16, whose low four bits are zero, while R is 17 and
    // leaves a stray 1, so it is refused. The "AAEC" result needs an explicit length because its
    // first byte is zero and would end a C string.
    const Case cases[] = {
        {"aGVsbG8=", "hello"},       {"YQ==", "a"}, {"AAEC", std::string("\0\1\2", 3)},
        {"+/+/", "\xfb\xff\xbf"},    {"", ""},      {"aGVsbG8", std::nullopt},  // unpadded
        {"YQ=", std::nullopt},                                                  // short
        {"YR==", std::nullopt},       // bits after the last byte
        {"Y===", std::nullopt},       // too much padding
        {"YQ==YQ==", std::nullopt},   // padding inside
        {"aGVs bG8=", std::nullopt},  // blank
        {"-_8=", std::nullopt},       // the URL alphabet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool_image::decode_base64(c.text), c.bytes) << c.text;
    }
}

TEST(ToolImage, TakesAtMostFourImageBlocks) {
    // Six images, the second undecodable, a text block between: the first,
    // third and fourth decode; the fifth and sixth are never looked at.
    Json content = Json::array({image("MQ=="), image("%%%%"), Json{{"type", "text"}, {"text", "x"}},
                                image("Mw=="), image("NA=="), image("NQ=="), image("Ng==")});
    // The limit counts image blocks, not decoded images: the undecodable second one uses up a
    // slot, the text block does not.
    EXPECT_EQ(tool_image::images(&content), (std::vector<std::string>{"1", "3", "4"}));

    // The first block holds valid base64, so only its "url" type can rule it out. The others have
    // a source that is not an object, or none.
    Json others = Json::array(
        {image("MQ==", "url"), Json{{"type", "image"}, {"source", "x"}}, Json{{"type", "image"}}});
    EXPECT_TRUE(tool_image::images(&others).empty());
    Json text = "MQ==";
    EXPECT_TRUE(tool_image::images(&text).empty());
    EXPECT_TRUE(tool_image::images(nullptr).empty());
}

TEST(ContextUsage, TokensAndSyntheticMessages) {
    struct Case {
        const char* usage;
        std::optional<int64_t> tokens;
    };
    // The total adds four known fields, 3 + 4 + 5 + 6 = 18, and leaves out server_tool_use. A
    // whole number written as 6.0 counts; fractions don't, even where they would add up to 2. With
    // no usable field the result is nullopt, not 0.
    const Case cases[] = {
        {R"({"output_tokens":5})", 5},
        {R"({})", std::nullopt},
        {R"({"input_tokens":0.5,"output_tokens":1.5})", std::nullopt},
        {R"({"input_tokens":3,"cache_creation_input_tokens":4,"cache_read_input_tokens":5,
             "output_tokens":6.0,"server_tool_use":100})",
         18},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        Json usage = Json::parse(c.usage);
        EXPECT_EQ(context_usage::tokens(&usage), c.tokens) << c.usage;
    }
    EXPECT_EQ(context_usage::tokens(nullptr), std::nullopt);

    EXPECT_TRUE(context_usage::is_synthetic({{"model", "<synthetic>"}}));
    EXPECT_FALSE(context_usage::is_synthetic({{"model", ""}}));
    EXPECT_FALSE(context_usage::is_synthetic({{"model", "claude-x"}}));
    EXPECT_FALSE(context_usage::is_synthetic(Json::object()));
}

TEST(PromptSuggestion, OfferedWholeOrNotAtAll) {
    struct Case {
        std::string text;
        std::optional<std::string> clean;
    };
    // Trimming comes first: the line feed after "hola" is dropped, while one inside refuses the
    // text, and "  /review" is judged by its slash. Full-width forms of the refused signs are
    // refused too. The length limit is 262144 scalars, so that many two-byte letters still pass.
    // Some literals are split before "b" because a hex escape would otherwise take the b as one
    // more digit.
    const Case cases[] = {
        {"  hola\n", "hola"},
        {"\xC2\xA0revisa los tests\xE2\x80\x83", "revisa los tests"},
        {"e\xCC\x81", "\xC3\xA9"},  // e + U+0301 composes to U+00E9
        {"dos\npalabras", std::nullopt},
        {"a\tb", std::nullopt},
        {"/review", std::nullopt},
        {"!ls", std::nullopt},
        {"\xEF\xBC\x81hola", std::nullopt},  // U+FF01 first
        {"\xEF\xBC\x8Fhola", std::nullopt},  // U+FF0F first
        {"  /review", std::nullopt},         // first after trimming
        {"a/b y !c", "a/b y !c"},            // only the first character counts
        {"ab\xE2\x80\x8B", std::nullopt},    // U+200B zero-width space
        {"mira @archivo", std::nullopt},
        {"mira \xEF\xBC\xA0x", std::nullopt},  // U+FF20
        {"a\xE2\x80\xA8"
         "b",
         std::nullopt},  // U+2028 line separator (Zl)
        {"a\xE2\x80\xA9"
         "b",
         std::nullopt},  // U+2029 paragraph separator (Zp)
        {"a\xC2\x85"
         "b",
         std::nullopt},                       // U+0085 (Cc)
        {"a\xD8\x80", std::nullopt},          // U+0600 (Cf)
        {"a\xF0\x93\x90\xBF", std::nullopt},  // U+1343F (Cf since Unicode 15.0)
        {"x\xEF\xB8\x8F", std::nullopt},      // U+FE0F variation selector
        {"x\xF3\xA0\x87\xBF", std::nullopt},  // U+E01FF (reject list)
        {"\xE3\x85\xA4", std::nullopt},       // U+3164 Hangul filler
        {"\xF0\x9F\x98\x80 bien", "\xF0\x9F\x98\x80 bien"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {repeat("a", 262144), repeat("a", 262144)},
        {repeat("a", 262145), std::nullopt},
        {repeat("\xC3\xB1", 262144), repeat("\xC3\xB1", 262144)},  // counted in scalars
    };
    for (const auto& c : cases) {
        // The message is cut to 40 bytes because some cases are over 262144 characters long.
        EXPECT_EQ(prompt_suggestion::sanitize(c.text), c.clean) << c.text.substr(0, 40);
    }
}

TEST(PromptSuggestion, CategoryTableHoldsTheFourCategories) {
    // These sit at the edges of the categories: U+0000, U+001F, U+007F and U+009F are Cc, U+2028
    // is Zl, U+2029 is Zp, and the rest are Cf. The loop below tries close neighbours, such as
    // U+00A0 after U+009F and U+FFFC after U+FFFB, to catch a range that is one too long.
    for (char32_t c : {U'\0', U'\x1F', U'\x7F', U'\x9F', U'\xAD', char32_t(0x2028),
                       char32_t(0x2029), char32_t(0xFFFB), char32_t(0xE0001)}) {
        EXPECT_TRUE(prompt_suggestion::is_control_or_format(c)) << std::hex << uint32_t(c);
    }
    for (char32_t c :
         {U' ', U'a', U'\xA0', char32_t(0x2065), char32_t(0xFFFC), char32_t(0x10FFFF)}) {
        EXPECT_FALSE(prompt_suggestion::is_control_or_format(c)) << std::hex << uint32_t(c);
    }
}

TEST(AskQuestions, ParsesTheForm) {
    struct Case {
        const char* input;
        std::vector<AskQuestion> questions;
    };
    // An entry without a question text is dropped, and so is an option without a label; other
    // missing fields become empty. Only a JSON true turns on multiSelect, so the string "true"
    // leaves it false.
    const Case cases[] = {
        {R"({"questions":"¿Qué?"})", {}},
        {R"({"command":"ls"})", {}},
        {R"({"questions":[{"question":"¿Rama?"}]})", {{"¿Rama?", "", false, {}}}},
        {R"({"questions":[{"question":"¿A?","multiSelect":"true"}]})", {{"¿A?", "", false, {}}}},
        {R"({"questions":[{"header":"sin texto"},3,
                          {"question":"¿Cuál?","header":"Elige","multiSelect":true,
                           "options":[{"label":"uno","description":"el primero"},
                                      {"description":"sin etiqueta"},{"label":"dos"}]}]})",
         {{"¿Cuál?", "Elige", true, {{"uno", "el primero"}, {"dos", ""}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask_questions::parse_object(Json::parse(c.input)), c.questions) << c.input;
    }
}
