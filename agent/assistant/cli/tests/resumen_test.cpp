/*
 * Pins how a tool call's JSON input becomes a one-line label and how a tool result's content
 * becomes plain text, with tables of input and expected text.
 */
#include <gtest/gtest.h>

#include "assistant/cli/evento.h"

using cc_cli::Json;
using namespace cc_cli::evento;

TEST(ToolSummary, FirstRuleThatGivesATextWins) {
    struct Caso {
        const char* input;
        const char* resumen;
    };
    // Rows with two keys fix the precedence. An empty title is passed over, but an empty file_path
    // or command still wins and yields "". A file_path that is not a string falls through to
    // notebook_path. Paths shrink to their last component, so "/home/u/src/" gives "src".
    const Caso casos[] = {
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
    for (const auto& c : casos) {
        EXPECT_EQ(tool_summary(Json::parse(c.input)), c.resumen) << c.input;
    }
}

TEST(ResultText, StringsAndTextBlocks) {
    struct Caso {
        const char* content;
        const char* texto;
    };
    // Text blocks are joined with a newline. A block counts by its "text" string, even without a
    // "type"; one lacking it adds no blank line.
    const Caso casos[] = {
        {R"("salida")", "salida"},
        {R"([{"type":"text","text":"a"},{"type":"image"},{"text":"b"},{"type":"text"}])", "a\nb"},
        {R"([])", ""},
        {R"(42)", ""},
        {R"({"text":"x"})", ""},
    };
    for (const auto& c : casos) {
        // Needs a name because result_text takes a pointer.
        Json content = Json::parse(c.content);
        EXPECT_EQ(result_text(&content), c.texto) << c.content;
    }
    EXPECT_EQ(result_text(nullptr), "");
}
