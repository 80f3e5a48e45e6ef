/*
 * Checks how tool output is prepared for display and how items read again from a transcript are
 * matched with the ones already held. The first test passes raw results through
 * ToolOutput::display, which either hides them or returns cleaned and shortened text with a line
 * count. The second runs reconcile over a current and a reread list and compares both the merged
 * items and the map from new ids to kept ones. Both work on values in memory and touch no files.
 */
#include <gtest/gtest.h>

#include "assistant/transcripts/item.h"

using namespace lumvane::assistant::transcripts::item;

TEST(Item, DisplayCleansCutsAndHides) {
    using Lines = std::vector<std::string>;
    // Joins n copies with line feeds and adds none at the end, so the result has exactly n lines.
    auto lines = [](size_t n, const std::string& each) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (i ? "\n" : "") + each;
        return s;
    };
    // One line over the limit of 250.
    const std::string l251 = lines(251, "x");
    const std::string late = std::string(299, '\n').append("texto");
    // One character over the limit of 12,000, on a single line, so only the character limit
    // applies.
    const std::string long_line(12001, 'a');
    // An image keeps a blank result from being hidden: the text is then empty and the line count
    // 0.
    const std::string one_image = "\x89PNG";
    struct Row {
        const char* name;
        std::string tool, result;
        // An edit hides the output only when the call succeeded; a failed edit shows its message.
        // A denied call shows nothing, even though it is an error.
        bool is_error = false, has_edit = false, denied = false;
        Lines images;
        // Holds the text, the images, the number of lines and whether something was cut; nullopt
        // means nothing is shown. Lines are counted before trimming: "x\n" counts 2, and the last
        // row's four line feeds make 5 although two lines remain. Only complete escape sequences
        // with digits, semicolons or a question mark are removed, so a cut one stays as it is.
        std::optional<ToolOutput> want;
    } rows[] = {
        {"to-do tool", "TodoWrite", lines(400, "tarea"), false, false, false, {}, std::nullopt},
        {"agent tool", "Task", "hecho", false, false, false, {}, std::nullopt},
        {"refused", "Bash", "salida", true, false, true, {}, std::nullopt},
        {"successful edit", "Edit", "ok", false, true, false, {}, std::nullopt},
        {"failed edit",
         "Edit",
         "no existe",
         true,
         true,
         false,
         {},
         ToolOutput{"no existe", {}, 1, false}},
        {"colours",
         "Bash",
         "a\x1b[1;31mrojo\x1b[0m",
         false,
         false,
         false,
         {},
         ToolOutput{"arojo", {}, 1, false}},
        {"hidden cursor",
         "Bash",
         "x\x1b[?25ly",
         false,
         false,
         false,
         {},
         ToolOutput{"xy", {}, 1, false}},
        {"cut sequence at the end",
         "Bash",
         "z\x1b[12",
         false,
         false,
         false,
         {},
         ToolOutput{"z\x1b[12", {}, 1, false}},
        {"ESC and a letter",
         "Bash",
         "z\x1bMq",
         false,
         false,
         false,
         {},
         ToolOutput{"z\x1bMq", {}, 1, false}},
        {"less-than is no parameter",
         "Bash",
         "z\x1b[<5m",
         false,
         false,
         false,
         {},
         ToolOutput{"z\x1b[<5m", {}, 1, false}},
        {"blank", "Bash", " \n\t ", false, false, false, {}, std::nullopt},
        {"blank with an image",
         "Read",
         " \n ",
         false,
         false,
         false,
         {one_image},
         ToolOutput{"", {one_image}, 0, false}},
        {"251 lines",
         "Bash",
         l251,
         false,
         false,
         false,
         {},
         ToolOutput{lines(250, "x"), {}, 251, true}},
        {"one char and a line feed",
         "Bash",
         "x\n",
         false,
         false,
         false,
         {},
         ToolOutput{"x", {}, 2, false}},
        {"CRLF", "Bash", "a\r\nb\r\n", false, false, false, {}, ToolOutput{"a\nb", {}, 3, false}},
        {"12001 characters",
         "Bash",
         long_line,
         false,
         false,
         false,
         {},
         ToolOutput{std::string(12000, 'a'), {}, 1, true}},
        {"text after line 250",
         "Bash",
         late,
         false,
         false,
         false,
         {},
         ToolOutput{"", {}, 300, true}},
        {"ends keep blanks, drop empty lines",
         "Bash",
         "\n\n  uno\ndos  \n\u2028",
         false,
         false,
         false,
         {},
         ToolOutput{"  uno\ndos  ", {}, 5, false}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ToolOutput::display(row.tool, row.result, row.is_error, row.has_edit, row.denied,
                                      row.images),
                  row.want)
            << row.name;

    // The limit counts characters, not bytes: "ñ" takes two bytes in UTF-8, so 12,001 of them are
    // 24,002 bytes and the cut leaves 24,000, with no character split.
    std::string wide;
    for (int i = 0; i < 12001; ++i) wide += "ñ";
    auto out = ToolOutput::display("Bash", wide, false, false, false, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text.size(), 24000u);
    EXPECT_TRUE(out->truncated);
}

TEST(Item, SameContentAndReconcile) {
    using Map = std::map<std::string, std::string>;
    Tool tool{"toolu_1", "Bash", "ls", std::nullopt, ToolOutput{"a", {}, 1, false}, false, false};
    // Differs from tool in its id alone, which is enough to keep the two apart; other kinds can
    // match under different ids.
    Tool other_id = tool;
    other_id.id = "toolu_2";
    struct Row {
        const char* name;
        // A match keeps the current id but takes the reread content, so "  hola\n" replaces "hola"
        // under id A. The search goes on after the last match: once "dos" has matched B, "uno" can
        // no longer reach A. An item without a match leaves the position alone, so those after it
        // can still match.
        std::vector<ChatItem> current, reread, want;
        // Maps each reread id to the id kept in its place, and leaves out ids that did not change.
        // If the id to keep already belongs to another reread item, nothing is renamed, because
        // two items would end up sharing it.
        Map map;
    } rows[] = {
        {"itself",
         {User{"A", "hola"}, Assistant{"B", "x"}, tool},
         {User{"A", "hola"}, Assistant{"B", "x"}, tool},
         {User{"A", "hola"}, Assistant{"B", "x"}, tool},
         {}},
        {"text with blanks around it",
         {User{"A", "hola"}},
         {User{"B", "  hola\n"}},
         {User{"A", "  hola\n"}},
         {{"B", "A"}}},
        {"compacted in order",
         {Compacted{"A"}, Compacted{"C"}},
         {Compacted{"X"}, Compacted{"Y"}},
         {Compacted{"A"}, Compacted{"C"}},
         {{"X", "A"}, {"Y", "C"}}},
        {"kept id already read",
         {User{"A", "hola"}},
         {User{"B", "hola"}, Notice{"A", "aviso", false}},
         {User{"B", "hola"}, Notice{"A", "aviso", false}},
         {}},
        {"tool with another id never matches", {tool}, {other_id}, {other_id}, {}},
        {"no match leaves the position",
         {User{"A", "uno"}, Assistant{"B", "dos"}},
         {Assistant{"X", "nuevo"}, User{"Y", "uno"}, Assistant{"Z", "dos"}},
         {Assistant{"X", "nuevo"}, User{"A", "uno"}, Assistant{"B", "dos"}},
         {{"Y", "A"}, {"Z", "B"}}},
        {"search moves forward only",
         {User{"A", "uno"}, User{"B", "dos"}},
         {User{"X", "dos"}, User{"Y", "uno"}},
         {User{"B", "dos"}, User{"Y", "uno"}},
         {{"X", "B"}}},
        {"kinds compared by content",
         {Question{"Q", {"¿Color?"}, std::nullopt}, CommandResult{"C", "out", "/x"},
          TurnSummary{"T", 6000}, Notice{"N", "n", true}},
         {Question{"q", {"¿Color?"}, std::nullopt}, CommandResult{"c", "out", std::nullopt},
          TurnSummary{"t", 6000}, Notice{"n", "n", false}},
         {Question{"Q", {"¿Color?"}, std::nullopt}, CommandResult{"c", "out", std::nullopt},
          TurnSummary{"T", 6000}, Notice{"n", "n", false}},
         {{"q", "Q"}, {"t", "T"}}},
    };
    for (const auto& row : rows) {
        // In the last row the command result and the notice stay unmatched, since a differing
        // command or error flag counts as different content.
        auto [items, map] = reconcile(row.current, row.reread);
        EXPECT_EQ(items, row.want) << row.name;
        EXPECT_EQ(map, row.map) << row.name;
    }
    // ChatItem forwards id() to whichever kind it holds.
    EXPECT_EQ(ChatItem(Notice{"n1", "x", true}).id(), "n1");
}
