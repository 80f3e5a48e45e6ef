// The subagents strip and the detail of one subagent, from lists decoded as the engine
// writes them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Lumvane/UI/Code/SubagentsStrip.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "TranscriptFixture.h"
#include "apptesting/GuiTest.h"

namespace lumvane::app {
namespace {

using testing::decoded;

// Decodes subagents from JSON, feeds lists of them to a SubagentsStrip and reads back its labels,
// marks and accessible names, then opens the detail of single entries. agent() starts from a
// complete object with all figures at zero and lets extra replace fields by key, so a case states
// only what it is about. Going through decoded() means the field names must match what the decoder
// reads. The strip is shown and settled before the tests click on it.
ChatSubagent agent(const char* id, const char* state, Json extra = Json::object()) {
    Json a = {{"id", id},       {"kind", "general-purpose"}, {"description", "Revisa algo"},
              {"state", state}, {"prompt", "Lee a.txt"},     {"toolUses", 0},
              {"tokens", 0},    {"durationMs", 0},           {"steps", Json::array()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    return decoded<ChatSubagent>(a);
}

// Searches the whole widget tree, so labels inside the entries count too. Visibility is taken
// relative to the given widget, which leaves out labels hidden within it, and empty labels are
// dropped so that counts mean lines with text.
QStringList labels(const QWidget* widget) {
    QStringList texts;
    for (auto* l : widget->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(widget)) texts << l->text();
    return texts;
}

// Figures are cut, not rounded: 45600 ms gives 45 s and 999 tokens give 0k. A part is left out
// only when its figure is zero, so 800 tokens still show as "0k tokens" while 0 tool calls show
// nothing.
TEST(SubagentMetrics, PartsAndRounding) {
    const struct {
        qint64 tools, tokens, ms;
        QString text;
    } cases[] = {
        {3, 12345, 45600, "3 herramienta(s) · 12k tokens · 45 s"},
        {0, 800, 0, "0k tokens"},
        {0, 0, 0, ""},
        {0, 999, 999, "0k tokens · 0 s"},
        {1, 1000, 1000, "1 herramienta(s) · 1k tokens · 1 s"},
    };
    for (const auto& c : cases) {
        ChatSubagent a = agent("a", "done");
        a.toolUses = c.tools;
        a.tokens = c.tokens;
        a.durationMs = c.ms;
        EXPECT_EQ(metrics(a), c.text);
    }
}

TEST(SubagentsStrip, HeaderEntriesAndCollapsing) {
    SubagentsStrip strip;
    // Two running, one finished with figures and one whose state the strip does not know, so each
    // kind of entry appears in one list.
    strip.setSubagents({agent("1", "running"), agent("2", "running"),
                        agent("3", "done", {{"toolUses", 2}, {"tokens", 3000}}),
                        agent("4", "otra cosa")});
    strip.resize(600, 300);
    testing::showAndSettle(&strip);
    EXPECT_TRUE(labels(&strip).contains("Subagentes (4)"));
    EXPECT_TRUE(labels(&strip).contains("· 2 trabajando"));
    auto entries = strip.findChildren<QPushButton*>("claudeSubagent");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->accessibleName(), "Trabajando, general-purpose, Revisa algo");
    EXPECT_EQ(entries[2]->accessibleName(),
              "Terminado, general-purpose, Revisa algo, 2 herramienta(s) · 3k tokens");
    // An unknown state is not passed on as text: the name begins with the kind, and the mark is
    // the dashed circle.
    EXPECT_EQ(entries[3]->accessibleName(), "general-purpose, Revisa algo");
    // A running entry is marked by a spinner; the finished and unknown ones below carry a symbol
    // instead.
    EXPECT_NE(entries[0]->findChild<Spinner*>(), nullptr);
    const struct {
        int entry;
        const char* symbol;
    } marks[] = {{2, "checkmark.circle.fill"}, {3, "circle.dashed"}};
    for (const auto& m : marks)
        EXPECT_EQ(entries[m.entry]->findChild<SymbolView*>()->symbol(), m.symbol);

    // None running: the count alone. Collapsed: the header stays, the entries go.
    strip.setSubagents(
        {agent("1", "done"), agent("2", "failed"), agent("3", "done"), agent("4", "done")});
    // With nobody at work the count disappears altogether instead of reading zero, and the
    // header's accessible name shrinks to the total.
    EXPECT_FALSE(labels(&strip).contains("· 0 trabajando"));
    EXPECT_EQ(strip.findChild<QPushButton*>("claudeSubagentsHeader")->accessibleName(),
              "Subagentes (4)");
    QTest::mouseClick(strip.findChild<QPushButton*>("claudeSubagentsHeader"), Qt::LeftButton);
    EXPECT_FALSE(strip.isOpen());
    // Collapsing removes the entry buttons, not just hides them, so pointers to entries must not
    // be kept across a click on the header.
    EXPECT_TRUE(strip.findChildren<QPushButton*>("claudeSubagent").isEmpty());
    EXPECT_TRUE(labels(&strip).contains("Subagentes (4)"));
    // The header is looked up again by name, so the test does not depend on the earlier button
    // still existing.
    QTest::mouseClick(strip.findChild<QPushButton*>("claudeSubagentsHeader"), Qt::LeftButton);
    EXPECT_EQ(strip.findChildren<QPushButton*>("claudeSubagent").size(), 4);
}

TEST(SubagentsStrip, DetailOpensFromItsEntryAndClearsWhenClosed) {
    SubagentsStrip strip;
    strip.setSubagents(
        {agent("1", "done",
               {{"summary", "a.txt dice uno."},
                {"steps", Json::array({{{"name", "Read"}, {"summary", "a.txt"}, {"state", "ok"}},
                                       {{"name", "Bash"}, {"summary", "ls"}, {"state", "failed"}},
                                       {{"name", "Grep"}, {"summary", "x"}, {"state", ""}}})}}),
         agent("2", "failed", {{"summary", "No pude."}}), agent("3", "done")});
    strip.resize(600, 300);
    testing::showAndSettle(&strip);
    auto entries = strip.findChildren<QPushButton*>("claudeSubagent");
    QTest::mouseClick(entries[0], Qt::LeftButton);
    // The strip remembers the open subagent by its id and not by its position in the list.
    EXPECT_EQ(strip.shown(), "1");
    SubagentDetail* detail = strip.detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->size(), QSize(480, 420));
    const QStringList texts = labels(detail);
    for (const char* text : {"general-purpose · Revisa algo", "Encargo", "Lee a.txt", "Pasos",
                             "Read", "a.txt", "Resultado", "a.txt dice uno."})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_FALSE(texts.contains("Fallo"));
    // Only the failed step gets the cross; the other two get the check mark. The order of the
    // marks follows that of the steps.
    QStringList marks;
    for (auto* m : detail->findChildren<SymbolView*>("claudeSubagentStepMark"))
        marks << m->symbol();
    EXPECT_EQ(marks, (QStringList{"checkmark.circle", "xmark.circle", "checkmark.circle"}));

    // Another entry moves the detail; a failed one heads its summary "Fallo".
    strip.showDetail("2");
    EXPECT_EQ(strip.shown(), "2");
    EXPECT_TRUE(labels(strip.detail()).contains("Fallo"));
    EXPECT_FALSE(labels(strip.detail()).contains("Resultado"));
    // No metrics, no summary: neither a metrics line nor a heading.
    strip.showDetail("3");
    const QStringList plain = labels(strip.detail());
    EXPECT_FALSE(plain.contains("Resultado") || plain.contains("Fallo") || plain.contains("Pasos"));
    // Three labels remain: the title, "Encargo" and the prompt. The exact count catches an empty
    // metrics line or a stray heading the checks above do not name.
    EXPECT_EQ(plain.size(), 3) << plain.join("|").toStdString();
    // The detail is closed directly, as its window would be, and the strip must notice and forget
    // which subagent it was showing.
    strip.detail()->close();
    EXPECT_EQ(strip.shown(), "");
}

}  // namespace
}  // namespace lumvane::app
