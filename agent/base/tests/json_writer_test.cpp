// The streaming writer against the document library's own text: every value
// must come out byte for byte the same, mended text included.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "base/json.h"
#include "base/json_writer.h"

namespace {

using lumvane::base::json;
using lumvane::base::JsonWriter;

std::string library_text(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string all_control_characters() {
    std::string s;
    for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
    return s + "\x7f";
}

TEST(JsonWriter, WritesEveryValueAsTheDocumentLibraryDoes) {
    const std::vector<std::pair<const char*, json>> cases = {
        {"null", nullptr},
        {"booleans", json::array({true, false})},
        {"integers", json::array({0, -1, std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<uint64_t>::max(), uint32_t{4294967295}})},
        {"fractions", json::array({0.1, 1.0, -0.0, 1e300, 5e-324, 123456.789, 1e16, 1e-5})},
        {"plain text", "hola"},
        {"empty text", ""},
        {"control characters", all_control_characters()},
        {"quotes and backslashes", "a\"b\\c/d"},
        {"non-ASCII written as is", "«Añadir» · ñ · 日本 · 😀"},
        {"a lone invalid byte", "bad\xff.txt"},
        {"a cut sequence at the end", "corte \xe2\x82"},
        {"a cut sequence before ASCII", "x\xe2\x82y"},
        {"an overlong form", "\xc0\x80z"},
        {"a surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"a byte that starts nothing", "\xf5\x80"},
        {"a lone continuation byte", "\x80"},
        {"mixed", "ok \xc3\xa1 \xff\xfe \xf0\x9f\x98\x80 \xe0\x80\xaf end"},
        {"empty containers", json{{"a", json::array()}, {"b", json::object()}}},
        {"nested and sorted", json{{"z", {{"b", 1}, {"a", json::array({nullptr, "x"})}}},
                                   {"A", 2},
                                   {"\xc3\xa1", 3},
                                   {"a\"q", 4},
                                   {"", 5}}},
        {"an invalid key", json{{std::string("k\xff"), 1}, {"k", 2}}},
        {"long keys and text",
         json{{std::string(200, 'k'), std::string(300, 't')}, {std::string(201, 'k'), "x\n"}}},
    };
    for (const auto& [name, value] : cases) {
        std::string out;
        JsonWriter(out).value(value);
        EXPECT_EQ(out, library_text(value)) << name;
        EXPECT_EQ(lumvane::base::dump_compact(value), library_text(value)) << name;
    }
}

TEST(JsonWriter, FindsWhatNeedsEscapingAtEveryOffset) {
    // Plain text is skipped in blocks of sixteen, eight and four bytes, the
    // last block overlapping the one before: each special byte must be seen
    // wherever it falls in texts of every length up to a few blocks, also
    // right after another one.
    for (size_t length = 0; length <= 40; ++length) {
        const std::string plain(length, 'x');
        for (const std::string& special : std::vector<std::string>{
                 "\"", "\\", "\x01", "\x1f", "\x7f", "\xc3\xb1", "\xff", " ", std::string(1, '\0'),
                 "\x01\"", "\x1f\\", "\xc3\xb1\x02", "\"\\\x05"}) {
            for (size_t at = 0; at <= plain.size(); ++at) {
                std::string s = plain;
                s.insert(at, special);
                std::string out;
                JsonWriter(out).string(s);
                EXPECT_EQ(out, library_text(s)) << length << " " << at;
            }
        }
        std::string out;
        JsonWriter(out).string(plain);
        EXPECT_EQ(out, library_text(plain)) << length;
    }
}

TEST(JsonWriter, WritesTextOfEveryLengthAroundItsShortForm) {
    // Short tokens are built apart before they are appended: the lengths
    // around that limit, plain and not, as values and as keys.
    for (size_t n = 100; n < 140; ++n) {
        for (const std::string& s : {std::string(n, 'a'), std::string(n - 1, 'a') + "\"",
                                     std::string(n - 2, 'a') + "\xc3\xb1"}) {
            json v = json::array({s, json{{s, s}, {"a" + s, 1}}});
            std::string out;
            JsonWriter(out).value(v);
            EXPECT_EQ(out, library_text(v)) << n;
        }
    }
}

TEST(JsonWriter, StreamsFieldsAndRefusesKeysOutOfOrder) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.number(uint32_t{7});
    w.string("x\n");
    w.null();
    w.raw("{\"k\":1}");
    w.end_array();
    w.key("b");
    w.boolean(false);
    w.key("c");
    w.value(json{{"d", -3}});
    w.end_object();
    EXPECT_EQ(out, R"({"a":[7,"x\n",null,{"k":1}],"b":false,"c":{"d":-3}})");

    std::string again;
    JsonWriter bad(again);
    bad.begin_object();
    bad.key("b");
    bad.null();
    EXPECT_THROW(bad.key("a"), std::logic_error);
    EXPECT_THROW(bad.key("b"), std::logic_error);

    // Each object keeps its own last key, also once an inner one has closed
    // with keys that sort after the outer one's next.
    std::string nested;
    JsonWriter outer(nested);
    outer.begin_object();
    outer.key("m");
    outer.begin_array();
    outer.begin_object();
    outer.key("y");
    outer.null();
    outer.key("z");
    outer.boolean(true);
    outer.end_object();
    outer.end_array();
    EXPECT_THROW(outer.key("a"), std::logic_error);
    EXPECT_THROW(outer.key("m"), std::logic_error);
    outer.key("n");
    outer.begin_object();
    outer.key("a");
    outer.null();
    outer.end_object();
    outer.end_object();
    EXPECT_EQ(nested, R"({"m":[{"y":null,"z":true}],"n":{"a":null}})");
}

}  // namespace

TEST(JsonWriter, KeepsCheckingKeyOrderAcrossASpill) {
    // The last key of an open object is read from the output: a spill of the
    // output must not lose it, nor a key that had to be escaped.
    for (const std::string& first : {std::string("m"), std::string("m\n")}) {
        std::string joined, buffer;
        JsonWriter w(buffer);
        w.spill_every(16, [&](std::string_view piece) { joined += piece; });
        w.begin_object();
        w.key(first);
        w.begin_array();
        for (int i = 0; i < 20; ++i) {
            w.begin_object();
            w.key("x");
            w.number(i);
            w.end_object();
        }
        w.end_array();
        EXPECT_THROW(w.key("a"), std::logic_error) << first;
        EXPECT_THROW(w.key(first), std::logic_error) << first;
        w.key("n");
        w.null();
        EXPECT_THROW(w.key("m\x7f"), std::logic_error) << first;
        w.end_object();
        joined += buffer;
        json rows = json::array();
        for (int i = 0; i < 20; ++i) rows.push_back({{"x", i}});
        EXPECT_EQ(joined, library_text(json{{first, rows}, {"n", nullptr}})) << first;
    }
}

TEST(JsonWriter, SpillsInPiecesThatJoinToTheWholeText) {
    json rows = json::array();
    for (int i = 0; i < 500; ++i)
        rows.push_back({{"n", i}, {"text", "fila «" + std::to_string(i) + "»"}});
    std::string joined;
    size_t pieces = 0;
    std::string buffer;
    JsonWriter w(buffer);
    w.spill_every(256, [&](std::string_view piece) {
        EXPECT_GE(piece.size(), 256u);
        joined += piece;
        ++pieces;
    });
    w.value(rows);
    joined += buffer;
    EXPECT_EQ(joined, library_text(rows));
    EXPECT_GT(pieces, 10u);
    EXPECT_LT(buffer.size(), 256u + 64u);
}
