#include <gtest/gtest.h>

#include "assistant/cli/diff.h"

using cc_cli::Json;
using namespace cc_cli::diff;

namespace {

constexpr auto A = TipoLinea::Added;
constexpr auto R = TipoLinea::Removed;
constexpr auto C = TipoLinea::Context;
constexpr auto G = TipoLinea::Gap;

std::string lineas(std::initializer_list<std::string_view> ls) {
    std::string out;
    for (auto l : ls) {
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

std::string numeradas(int desde, int hasta, std::string_view prefijo = "l") {
    std::string out;
    for (int i = desde; i < hasta; ++i) {
        out += std::string(prefijo) + std::to_string(i);
        if (i + 1 < hasta) out += '\n';
    }
    return out;
}

}  // namespace

TEST(DiffLine, SplitKeepsCarriageReturnsAndTrailingEmptyLine) {
    EXPECT_TRUE(DiffLine::split("").empty());
    EXPECT_EQ(DiffLine::split("a"), std::vector<std::string>{"a"});
    EXPECT_EQ(DiffLine::split("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(DiffLine::split("a\r\nb\r\n\n"), (std::vector<std::string>{"a\r", "b\r", "", ""}));
}

TEST(DiffLine, Diffs) {
    struct Caso {
        const char* nombre;
        std::string viejo, nuevo;
        std::vector<DiffLine> esperado;
    };
    const std::string largo = numeradas(0, 10);
    const Caso casos[] = {
        {"equal", "a\nb", "a\nb", {}},
        {"both empty", "", "", {}},
        {"from empty", "", "a\nb", {{A, "a"}, {A, "b"}}},
        {"to empty", "a", "", {{R, "a"}}},
        {"final line feed", "a", "a\n", {{C, "a"}, {A, ""}}},
        {"middle change",
         lineas({"x", "y", "z"}),
         lineas({"x", "Y", "z"}),
         {{C, "x"}, {R, "y"}, {A, "Y"}, {C, "z"}}},
        {"tie removes first", "a\nb", "b\na", {{R, "a"}, {C, "b"}, {A, "a"}}},
        {"first line of a long text",
         largo,
         "L0\n" + numeradas(1, 10),
         {{R, "l0"}, {A, "L0"}, {C, "l1"}, {C, "l2"}}},
        {"five unchanged between two changes",
         lineas({"a", "1", "2", "3", "4", "5", "b"}),
         lineas({"A", "1", "2", "3", "4", "5", "B"}),
         {{R, "a"}, {A, "A"}, {C, "1"}, {C, "2"}, {G, ""}, {C, "4"}, {C, "5"}, {R, "b"}, {A, "B"}}},
        {"four unchanged between two changes",
         lineas({"a", "1", "2", "3", "4", "b"}),
         lineas({"A", "1", "2", "3", "4", "B"}),
         {{R, "a"}, {A, "A"}, {C, "1"}, {C, "2"}, {C, "3"}, {C, "4"}, {R, "b"}, {A, "B"}}},
        {"crlf differs from lf but in the last line",
         "a\r\nb\r\nc",
         "a\nb\nc",
         {{R, "a\r"}, {R, "b\r"}, {A, "a"}, {A, "b"}, {C, "c"}}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(DiffLine::diff(c.viejo, c.nuevo), c.esperado) << c.nombre;
    }
}

TEST(FileEdit, ToolCalls) {
    struct Caso {
        const char* nombre;
        std::string tool;
        Json input;
        std::optional<FileEdit> esperado;
    };
    const Caso casos[] = {
        {"equal edit",
         "Edit",
         {{"file_path", "f"}, {"old_string", "a"}, {"new_string", "a"}},
         FileEdit{"f", 0, 0, {}}},
        {"edit",
         "Edit",
         {{"file_path", "src/x.cpp"}, {"old_string", "a\nb"}, {"new_string", "a\nc"}},
         FileEdit{"src/x.cpp", 1, 1, {{C, "a"}, {R, "b"}, {A, "c"}}}},
        {"write with final line feed",
         "Write",
         {{"file_path", "/f"}, {"content", "x\n"}},
         FileEdit{"/f", 2, 0, {{A, "x"}, {A, ""}}}},
        {"write without content", "Write", {{"file_path", "/f"}}, FileEdit{"/f", 0, 0, {}}},
        {"multiedit without edits", "MultiEdit", {{"file_path", "f"}}, FileEdit{"f", 0, 0, {}}},
        {"multiedit joins edits, skips non-objects",
         "MultiEdit",
         {{"file_path", "f"},
          {"edits", Json::array({Json{{"old_string", "a"}, {"new_string", "b"}}, 3,
                                 Json{{"new_string", "c"}}})}},
         FileEdit{"f", 2, 1, {{R, "a"}, {A, "b"}, {A, "c"}}}},
        {"lower-case edit", "edit", {{"file_path", "f"}, {"new_string", "x"}}, std::nullopt},
        {"notebook edit", "NotebookEdit", {{"file_path", "f"}}, std::nullopt},
        {"bash", "Bash", {{"file_path", "f"}, {"command", "ls"}}, std::nullopt},
        {"no file path", "Edit", {{"old_string", "a"}, {"new_string", "b"}}, std::nullopt},
        {"file path not a text", "Write", {{"file_path", 3}, {"content", "x"}}, std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(file_edit(c.tool, c.input), c.esperado) << c.nombre;
    }
}

TEST(FileEdit, CapsLinesButCountsAll) {
    // Each edit replaces 100 lines by 100 others: 200 diff lines.
    Json edicion{{"old_string", numeradas(0, 100, "a")}, {"new_string", numeradas(0, 100, "b")}};
    Json input{{"file_path", "f"}, {"edits", Json::array({edicion, edicion})}};
    auto edit = file_edit("MultiEdit", input);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->lines.size(), 300u);
    EXPECT_EQ(edit->added, 200u);
    EXPECT_EQ(edit->removed, 200u);
    EXPECT_EQ(edit->lines[199], (DiffLine{A, "b99"}));
    EXPECT_EQ(edit->lines[200], (DiffLine{R, "a0"}));
}

TEST(FileEdit, HugeEditIsAWholeReplacementWithExactCounts) {
    // The full table would need about 10 GB; the diff must not build it.
    const std::string viejo = numeradas(0, 50000, "o");
    const std::string nuevo = numeradas(0, 50000, "n");
    auto full = DiffLine::diff(viejo, nuevo);
    ASSERT_EQ(full.size(), 100000u);
    EXPECT_EQ(full.front(), (DiffLine{R, "o0"}));
    EXPECT_EQ(full[49999], (DiffLine{R, "o49999"}));
    EXPECT_EQ(full[50000], (DiffLine{A, "n0"}));
    EXPECT_EQ(full.back(), (DiffLine{A, "n49999"}));

    auto edit =
        file_edit("Edit", {{"file_path", "f"}, {"old_string", viejo}, {"new_string", nuevo}});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->added, 50000u);
    EXPECT_EQ(edit->removed, 50000u);
    EXPECT_EQ(edit->lines.size(), 300u);
}
