/*
 * Checks two pure helpers through tables of JSON literals: one picks a short label from a tool
 * call's input, the other flattens a tool result's content into plain text.
 */
#include <gtest/gtest.h>

#include "assistant/cli/event.h"

using lumvane::assistant::cli::Json;
using namespace lumvane::assistant::cli::event;

TEST(ToolSummary, FirstRuleThatGivesATextWins) {
    struct Case {
        const char* input;
        const char* summary;
    };
    // Rows with two keys pin the precedence between them. An empty "title" falls through to the
    // next rule, but an empty "file_path" or "command" still wins and yields "". A non-string path
    // is skipped, so 3 gives way to "notebook_path".
    const Case cases[] = {
        {R"({"questions":[{"question":"¿Sigo?"}],"title":"t"})", "¿Sigo?"},
        {R"({"questions":[{"header":"h"}],"title":"t"})", "t"},
        {R"({"title":"Plan","file_path":"/a/b"})", "Plan"},
        {R"({"title":"","command":"ls -la"})", "ls -la"},
        {R"({"file_path":"/home/u/src/main.cpp","command":"x"})", "main.cpp"},
        {R"({"file_path":"/home/u/src/"})", "src"},
        {R"({"file_path":"///"})", "/"},
        {R"({"file_path":"notas.md"})", "notas.md"},
        {R"({"file_path":"","command":"x"})", ""},
        {R"({"file_path":3,"notebook_path":"/n/cuaderno.ipynb"})", "cuaderno.ipynb"},
        {R"({"pattern":"TODO","url":"u"})", "TODO"},
        {R"({"command":"","pattern":"p"})", ""},
        {R"({"url":"https://x.test/a","query":"q"})", "https://x.test/a"},
        {R"({"query":"q","description":"d"})", "q"},
        {R"({"description":"d","prompt":"p"})", "d"},
        {R"({"prompt":"p"})", "p"},
        {R"({})", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool_summary(Json::parse(c.input)), c.summary) << c.input;
    }
}

TEST(ResultText, StringsAndTextBlocks) {
    struct Case {
        const char* content;
        const char* text;
    };
    // Blocks without a "text" are skipped and leave no blank line, hence "a\nb"; a block lacking
    // "type" still counts.
    const Case cases[] = {
        {R"("salida")", "salida"},
        {R"([{"type":"text","text":"a"},{"type":"image"},{"text":"b"},{"type":"text"}])", "a\nb"},
        {R"([])", ""},
        {R"(42)", ""},
        {R"({"text":"x"})", ""},
    };
    for (const auto& c : cases) {
        Json content = Json::parse(c.content);
        EXPECT_EQ(result_text(&content), c.text) << c.content;
    }
    // A null pointer is accepted and reads as empty text.
    EXPECT_EQ(result_text(nullptr), "");
}
