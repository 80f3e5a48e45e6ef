// The transcript's rows, one layout per item kind, from items decoded as the engine writes
// them: what each row draws, what it says to a screen reader, how tool rows fold, and what a
// long chat costs in widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "Lumvane/UI/Code/ChatRowText.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "TranscriptFixture.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"

namespace lumvane::app {
namespace {

using testing::chatItem;
using testing::Transcript;

// Sets the shared text size for the life of the object and puts it back to 1.0 even when an ASSERT
// ends the test early. The unnamed namespace keeps it apart from the class of the same name in the
// chat pane's tests.
class SharedFactor {
  public:
    explicit SharedFactor(double factor) { TextScale::shared().setFactor(factor); }
    ~SharedFactor() { TextScale::shared().setFactor(1.0); }
};

// Lists the symbols in the order in which the row's parts are stored. Text parts have an empty
// symbol and are skipped, so an empty list means the row draws no symbol.
QStringList symbolsOf(const ChatRowGeometry& geometry) {
    QStringList names;
    for (const ChatRowPart& part : geometry.parts)
        if (!part.symbol.isEmpty()) names << part.symbol;
    return names;
}

// Finds the first text part with exactly this text, or nullptr. The pointer leads into the given
// geometry, so the caller has to keep that geometry in a variable while using the result; a
// temporary will do only for a comparison with nullptr in the same expression.
const ChatRowPart* textPart(const ChatRowGeometry& geometry, const QString& text) {
    for (const ChatRowPart& part : geometry.parts)
        if (part.symbol.isEmpty() && part.text == text) return &part;
    return nullptr;
}

// A symbol that is not there gives an invalid colour, which equals none of the expected ones, so
// the comparison fails without a separate check.
QColor symbolColor(const ChatRowGeometry& geometry, const QString& name) {
    for (const ChatRowPart& part : geometry.parts)
        if (part.symbol == name) return part.color;
    return {};
}

// Backgrounds filled, in order (bubbles, edit lines, output blocks, badges).
QList<QColor> backgroundsOf(const ChatRowGeometry& geometry) {
    QList<QColor> colours;
    // A part without a fill carries an invalid background colour, so the list holds fills only and
    // an empty list means the row paints none.
    for (const ChatRowPart& part : geometry.parts)
        if (part.background.isValid()) colours << part.background;
    return colours;
}

// One item and what its row must show. Symbols and backgrounds are compared as whole lists, so an
// empty list demands that there are none; the coloured texts are only looked up one by one, so a
// case need not list every text.
struct RowCase {
    const char* name;
    const char* json;
    bool expanded;
    // The complete spoken text of the item's row, line breaks included.
    QString spoken;
    QStringList symbols;
    QList<std::pair<QString, QColor>> coloured;  // texts drawn in exactly this colour
    QList<QColor> backgrounds;
};

// Each case decodes one item, lays it out in a transcript of its own and reads the result from the
// geometry and the accessible text, so no pixels are compared.
TEST(ChatRows, EveryKindDrawsAndSaysWhatItShows) {
    // Taken from the application's palette, because the transcripts below are given none of their
    // own.
    const QColor secondary = secondaryColor(QApplication::palette());
    const QColor green = withOpacity(lvGreen(), 0.16);
    const QColor red = withOpacity(lvRed(), 0.14);
    // The shade behind a tool's output is the text colour at 4 percent, so it follows the palette,
    // unlike the green, red and blue fills.
    const QColor shade = withOpacity(QApplication::palette().color(QPalette::Text), 0.04);
    const QColor bubble = withOpacity(lvBlue(), 0.12);
    // Some pairs mark limits. 59,999 ms reads "59 s" and 999 ms "0 s", so seconds are cut and not
    // rounded. A notice without a level looks like a warning, and isError false like no isError.
    // Context and gap lines get no fill and are spoken after two blanks. An empty output adds
    // neither a shaded block nor a spoken line, even in an open row.
    const RowCase cases[] = {
        {"user with attachments",
         R"j({"id":"1","at":"","kind":"user","text":"hola",
             "attachments":["/r/src/app.json","/r/notes.md"]})j",
         false,
         "Tú: hola\napp.json\nnotes.md",
         {"curlybraces", "doc.text"},
         {{"app.json", secondary}, {"notes.md", secondary}},
         {bubble}},
        {"user without text",
         R"j({"id":"1","at":"","kind":"user"})j",
         false,
         "Tú: ",
         {},
         {},
         {bubble}},
        {"assistant",
         R"j({"id":"1","at":"","kind":"assistant","text":"hola **negrita** y `x`"})j",
         false,
         "Claude: hola negrita y x",
         {},
         {},
         {}},
        {"assistant answer the engine cut short",
         R"j({"id":"1","at":"","kind":"assistant","text":"hola","truncated":true})j",
         false,
         "Claude: hola\nRespuesta recortada",
         {"info.circle"},
         {{"Respuesta recortada", secondary}},
         {}},
        {"assistant heading",
         R"j({"id":"1","at":"","kind":"assistant","text":"# título"})j",
         false,
         "Claude: # título",
         {},
         {},
         {}},
        {"tool with an empty edit",
         R"j({"id":"1","at":"","kind":"tool","name":"Edit","summary":"a.txt",
             "edit":{"path":"/r/a.txt","added":0,"removed":0,"lines":[]}})j",
         false,
         "Herramienta Edit: a.txt, +0 −0",
         {"chevron.right", "wrench.and.screwdriver"},
         {{"+0", lvGreen()}, {"−0", lvRed()}},
         {}},
        {"tool failed",
         R"j({"id":"1","at":"","kind":"tool","name":"Bash","summary":"ls",
             "isError":true})j",
         false,
         "Herramienta Bash: ls",
         {"chevron.right", "xmark.octagon"},
         {},
         {}},
        {"tool not failed",
         R"j({"id":"1","at":"","kind":"tool","name":"Bash","isError":false})j",
         false,
         "Herramienta Bash: ",
         {"chevron.right", "wrench.and.screwdriver"},
         {},
         {}},
        {"tool refused",
         R"j({"id":"1","at":"","kind":"tool","name":"Write","summary":"b",
             "permissionDenied":true})j",
         false,
         "Herramienta Write: b, Denegado",
         {"chevron.right", "wrench.and.screwdriver"},
         {},
         {red}},
        {"tool expanded with lines and an empty output",
         R"j({"id":"1","at":"","kind":"tool","name":"Edit","summary":"a.txt","output":"",
             "edit":{"path":"/r/a.txt","added":1,"removed":1,"lines":[
               {"kind":"added","text":"x"},{"kind":"removed","text":"x"},
               {"kind":"context","text":"x"},{"kind":"gap","text":"x"}]}})j",
         true,
         "Herramienta Edit: a.txt, +1 −1\n+ x\n− x\n  x\n  x",
         {"chevron.down", "wrench.and.screwdriver"},
         {{"+1", lvGreen()}, {"−1", lvRed()}},
         {green, red}},
        {"tool expanded with output",
         R"j({"id":"1","at":"","kind":"tool","name":"Bash","summary":"ls","output":"a\nb"})j",
         true,
         "Herramienta Bash: ls\na\nb",
         {"chevron.down", "wrench.and.screwdriver"},
         {{"a\nb", secondary}},
         {shade}},
        {"compacted",
         R"j({"id":"1","at":"","kind":"compacted"})j",
         false,
         "Chat compactado",
         {},
         {{"Chat compactado", secondary}},
         {}},
        {"questions, one answered",
         R"j({"id":"1","at":"","kind":"question","questions":["¿Uno?","¿Dos?"],
             "answers":{"¿Uno?":"Sí"}})j",
         false,
         "¿Uno?\n→ Sí\n¿Dos?",
         {"questionmark.bubble", "questionmark.bubble"},
         {{"→ Sí", secondary}},
         {}},
        {"command result",
         R"j({"id":"1","at":"","kind":"commandResult","command":"/cost",
             "output":"uno\ndos\ntres"})j",
         false,
         "/cost\nuno\ndos\ntres",
         {},
         {{"/cost", secondary}},
         {}},
        {"command result without command",
         R"j({"id":"1","at":"","kind":"commandResult","output":"solo"})j",
         false,
         "solo",
         {},
         {},
         {}},
        {"turn summary",
         R"j({"id":"1","at":"","kind":"turnSummary","durationMs":59999})j",
         false,
         "Turno terminado en 59 s",
         {},
         {},
         {}},
        {"short turn summary",
         R"j({"id":"1","at":"","kind":"turnSummary","durationMs":999})j",
         false,
         "Turno terminado en 0 s",
         {},
         {},
         {}},
        {"turn summary without duration",
         R"j({"id":"1","at":"","kind":"turnSummary"})j",
         false,
         "",
         {},
         {},
         {}},
        {"error notice",
         R"j({"id":"1","at":"","kind":"notice","text":"falló","level":"error"})j",
         false,
         "falló",
         {"exclamationmark.triangle.fill"},
         {{"falló", lvRed()}},
         {}},
        {"warning notice",
         R"j({"id":"1","at":"","kind":"notice","text":"ojo","level":"warning"})j",
         false,
         "ojo",
         {"info.circle"},
         {{"ojo", lvOrange()}},
         {}},
        {"notice without level",
         R"j({"id":"1","at":"","kind":"notice","text":"ojo"})j",
         false,
         "ojo",
         {"info.circle"},
         {{"ojo", lvOrange()}},
         {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The transcript holds this item alone, so the row examined below is row 0.
        Transcript transcript({chatItem(c.json)});
        testing::showAndSettle(&transcript.view);
        if (c.expanded) {
            // Fatal, because if the row did not open, every check after it would compare a folded
            // row with the expectations for an open one.
            ASSERT_TRUE(transcript.model.toggleExpanded(0));
        }
        // Read after the fold has changed, since an open row has more parts. It is kept in a
        // variable because textPart returns pointers into it.
        const ChatRowGeometry geometry = transcript.geometry(0);
        // Comparing with a list of one text also proves that the item made exactly one row, even
        // where the spoken text is empty.
        EXPECT_EQ(transcript.accessibleTexts(), QStringList{c.spoken});
        EXPECT_EQ(symbolsOf(geometry), c.symbols);
        for (const auto& [text, colour] : c.coloured) {
            const ChatRowPart* part = textPart(geometry, text);
            // Stops at a missing text, which would otherwise be a null pointer on the next line.
            ASSERT_NE(part, nullptr) << text.toStdString();
            EXPECT_EQ(part->color, colour) << text.toStdString();
        }
        EXPECT_EQ(backgroundsOf(geometry), c.backgrounds);
    }
}

TEST(ChatRows, DetailsOfTheLayouts) {
    Transcript transcript({
        chatItem(R"j({"id":"u","at":"","kind":"user","text":"hola",
                     "attachments":["/r/src/app.json","/r/notes.md"]})j"),
        chatItem(R"j({"id":"e","at":"","kind":"user"})j"),
        chatItem(R"j({"id":"t","at":"","kind":"tool","name":"Bash","summary":"ls","isError":true,
                     "output":"x"})j"),
        chatItem(R"j({"id":"c","at":"","kind":"commandResult","command":"/cost","output":"1"})j"),
        chatItem(R"j({"id":"s","at":"","kind":"turnSummary"})j"),
    });
    testing::showAndSettle(&transcript.view);
    // The edge where content ends, exclusive. QRect::right() gives the last pixel inside, so the
    // checks add 1: a rectangle at x 10 with width 20 has right() 29 and ends at 30.
    const int right = transcript.view.viewport()->width() - ChatRowDelegate::kMarginX;

    // The user's bubble sits at the right, even when empty, and each attachment has its path
    // as its tooltip.
    const ChatRowGeometry user = transcript.geometry(0);
    // first() needs at least one part; in a user's row that first part is the bubble.
    ASSERT_FALSE(user.parts.isEmpty());
    EXPECT_EQ(user.parts.first().rect.right() + 1, right);
    // Each tip is a pair of the area it covers and its text. The row itself draws just the file
    // name, such as app.json, so the tip is where the folder can be read.
    QStringList tips;
    for (const auto& tip : user.tips) tips << tip.second;
    EXPECT_EQ(tips, (QStringList{"/r/src/app.json", "/r/notes.md"}));
    const ChatRowGeometry empty = transcript.geometry(1);
    ASSERT_FALSE(empty.parts.isEmpty());
    EXPECT_EQ(empty.parts.first().rect.right() + 1, right);
    // Without this, a bubble of no width could still sit at the right edge and pass.
    EXPECT_GT(empty.parts.first().rect.width(), 0);

    // Folded, a tool row draws its header only; the failure symbol is red.
    const ChatRowGeometry tool = transcript.geometry(2);
    EXPECT_EQ(symbolColor(tool, "xmark.octagon"), lvRed());
    // The output is absent from the parts of a folded row, not drawn and then covered.
    EXPECT_EQ(textPart(tool, "x"), nullptr);

    // The command in the monospaced caption font, its output in the code font.
    const ChatRowGeometry command = transcript.geometry(3);
    const ChatRowPart* name = textPart(command, "/cost");
    const ChatRowPart* output = textPart(command, "1");
    ASSERT_TRUE(name && output);
    EXPECT_TRUE(name->font.fixedPitch());
    // Only the size is compared with the caption font, because the family has to differ: this one
    // is monospaced.
    EXPECT_EQ(name->font.pixelSize(), Font::scaled(TextStyle::Caption1).pixelSize());
    EXPECT_EQ(output->font, codeFont());

    // A turn summary without a duration takes no space.
    EXPECT_EQ(transcript.view.visualRect(transcript.model.index(4)).height(), 0);
}

TEST(ChatRows, TooltipsShowEngineTextAsPlainText) {
    // Holds a tag and an ampersand. Taken as markup, the tag would vanish and its text turn bold,
    // so the path shown would not be the real one.
    const QString path = "/r/<b>negrita</b> & más.md";
    Transcript transcript({testing::decoded<ChatItem>(
        {{"id", "u"}, {"at", ""}, {"kind", "user"}, {"attachments", {path.toStdString()}}})});
    testing::showAndSettle(&transcript.view);
    const ChatRowGeometry user = transcript.geometry(0);
    ASSERT_EQ(user.tips.size(), 1);
    // The centre of the tip's own area, in viewport coordinates. The event wants the same point in
    // screen coordinates as well, hence the mapping.
    const QPoint at = user.tips.first().first.center();
    QHelpEvent event(QEvent::ToolTip, at, transcript.view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(transcript.view.viewport(), &event);
    // The tooltip holds the path already escaped, so that a label which detects rich text shows
    // the characters as typed.
    EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(path));
    // A second check that does not rely on how the escaping is done: the tooltip is rendered as
    // HTML and must read exactly like the path, tag and ampersand included.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), path);
}

// A tool's name and summary and an attachment's name show their direction controls; what the
// row says to a screen reader keeps them as they are.
TEST(ChatRows, NamesShowTheirDirectionControls) {
    // The right-to-left override turns round the display of what follows it. Drawn raw, "a", the
    // override and "fdp.exe" would look like "aexe.pdf", and the tool's summary would look like
    // "lvt-exe.txt".
    const std::string rlo = "\u202E";
    Transcript transcript(
        {testing::decoded<ChatItem>({{"id", "u"},
                                     {"at", ""},
                                     {"kind", "user"},
                                     {"text", "mira"},
                                     {"attachments", {"/r/a" + rlo + "fdp.exe"}}}),
         testing::decoded<ChatItem>({{"id", "t"},
                                     {"at", ""},
                                     {"kind", "tool"},
                                     {"name", "mcp" + rlo + "x"},
                                     {"summary", "lvt-" + rlo + "txt.exe"}})});
    testing::showAndSettle(&transcript.view);
    // The control is drawn as the visible text "[U+202E]", so the letters after it keep their
    // order. The geometry is a temporary here, which is fine since the pointer is compared within
    // the same expression.
    EXPECT_NE(textPart(transcript.geometry(0), "a[U+202E]fdp.exe"), nullptr);
    EXPECT_NE(textPart(transcript.geometry(1), "mcp[U+202E]x"), nullptr);
    EXPECT_NE(textPart(transcript.geometry(1), "lvt-[U+202E]txt.exe"), nullptr);
    EXPECT_TRUE(transcript.model.index(1)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(QString::fromStdString("lvt-" + rlo + "txt.exe")));
}

// The sizes are 12 pixels times the factor, rounded to the nearest whole: 0.9 gives 10.8 and so
// 11, 1.15 gives 13.8 and so 14, 1.3 gives 15.6 and so 16. Cutting the fraction would give 10, 13
// and 15.
TEST(ChatRows, CodeFontFollowsTheTextSize) {
    const struct {
        double factor;
        int size;
    } cases[] = {{0.9, 11}, {1.0, 12}, {1.15, 14}, {1.3, 16}, {1.5, 18}};
    for (const auto& c : cases) {
        EXPECT_EQ(codeFont(c.factor).pixelSize(), c.size) << c.factor;
        EXPECT_TRUE(codeFont(c.factor).fixedPitch());
    }
    // Called without an argument, codeFont takes the shared factor, so this checks that path with
    // the 1.15 of the table.
    SharedFactor factor(1.15);
    EXPECT_EQ(codeFont().pixelSize(), 14);
}

// Items and rows are not the same count: an item of an unknown kind is left without a row, so row
// numbers have to skip it. The changes below make one item cross between known and unknown in both
// directions.
TEST(ChatRows, UnknownItemsHaveNoRow) {
    Transcript transcript({
        chatItem(R"j({"id":"a","at":"","kind":"user","text":"uno"})j"),
        chatItem(R"j({"id":"b","at":"","kind":"algoFuturo","text":"nada"})j"),
        chatItem(R"j({"id":"c","at":"","kind":"assistant","text":"dos"})j"),
    });
    testing::showAndSettle(&transcript.view);
    // Fatal, since row 1 is read next. Three items make two rows, and the third item, c, is in row
    // 1.
    ASSERT_EQ(transcript.model.rowCount(), 2);
    EXPECT_EQ(transcript.model.index(1).data(ChatTranscriptModel::AutomationIdRole), "c");
    // An item without a row is reported as -1, just as the lookup must not point at a neighbour's
    // row.
    EXPECT_EQ(transcript.model.rowOf("b"), -1);
    EXPECT_EQ(transcript.accessibleTexts(), (QStringList{"Tú: uno", "Claude: dos"}));

    // Later items keep their rows while the unknown one changes or others arrive.
    QSignalSpy resets(&transcript.model, &QAbstractItemModel::modelReset);
    // Three cases in one change: b stays unknown under another kind, d is new and unknown, and e
    // is new and known. Only e may add a row.
    transcript.apply({{"reset", false},
                      {"items",
                       {{{"id", "b"}, {"at", ""}, {"kind", "otroFuturo"}},
                        {{"id", "d"}, {"at", ""}, {"kind", "algoFuturo"}},
                        {{"id", "e"}, {"at", ""}, {"kind", "notice"}, {"text", "tres"}}}}});
    // A reset would make the view forget its selection and current row, so changes like these have
    // to be made row by row.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(transcript.accessibleTexts(), (QStringList{"Tú: uno", "Claude: dos", "tres"}));
    // The fifth item gets row 2, because b and d before it have no rows.
    EXPECT_EQ(transcript.model.rowOf("e"), 2);
    // An unknown item that becomes known takes its place in order.
    transcript.apply({{"reset", false},
                      {"items", {{{"id", "b"}, {"at", ""}, {"kind", "notice"}, {"text", "b"}}}}});
    // The row goes between those of a and c, where the item stood from the beginning, and not at
    // the end where a newcomer would go.
    EXPECT_EQ(transcript.accessibleTexts(), (QStringList{"Tú: uno", "b", "Claude: dos", "tres"}));
    // And one that becomes unknown leaves, the rows after it moving up.
    transcript.apply(
        {{"reset", false}, {"items", {{{"id", "b"}, {"at", ""}, {"kind", "otroFuturo"}}}}});
    EXPECT_EQ(transcript.accessibleTexts(), (QStringList{"Tú: uno", "Claude: dos", "tres"}));
    // While b had a row, e was in row 3; now it is back in row 2, so the lookup by id follows the
    // rows that moved.
    EXPECT_EQ(transcript.model.rowOf("e"), 2);
    EXPECT_EQ(resets.count(), 0);
}

// The fold is kept by item id and not by row number. That is what lets it survive a replaced item
// and a whole new list, which the later steps check on the same transcript.
TEST(ChatRows, ToolRowsFoldByClickKeyAndKeepTheirFoldById) {
    // The base for the later steps, which copy it and change the output or the id.
    const Json tool = {{"id", "t"},
                       {"at", ""},
                       {"kind", "tool"},
                       {"name", "Write"},
                       {"summary", "n"},
                       {"output", "hecho"},
                       {"edit",
                        {{"path", "/r/n"},
                         {"added", 1},
                         {"removed", 0},
                         {"lines", {{{"kind", "added"}, {"text", "hola"}}}}}}};
    Transcript transcript({testing::decoded<ChatItem>(tool)});
    testing::showAndSettle(&transcript.view);
    // Folded, the row speaks of its counts but not of its lines or output; open, it adds "+ hola"
    // for the one added line and then the output.
    const QString folded = "Herramienta Write: n, +1 −0";
    const QString open = folded + "\n+ hola\nhecho";
    EXPECT_EQ(transcript.accessibleTexts(), QStringList{folded});

    // A click on the header flips the fold; a click below it in an open row does not.
    const QRect header = transcript.geometry(0).header;
    // Mouse events for a list go to its viewport, and the rectangle of the header is in the
    // viewport's coordinates too.
    QTest::mouseClick(transcript.view.viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_TRUE(transcript.model.isExpanded("t"));
    EXPECT_EQ(transcript.accessibleTexts(), QStringList{open});
    EXPECT_EQ(symbolsOf(transcript.geometry(0)).value(0), "chevron.down");
    // Runs the event loop so that the list gives the row its new height before the rectangle is
    // read.
    QTest::qWait(1);
    // A folded row is its header plus the two margins, so anything taller than that is the open
    // part.
    const QRect row = transcript.view.visualRect(transcript.model.index(0));
    EXPECT_GT(row.height(), header.height() + ChatRowDelegate::kMarginY * 2) << "the open row grew";
    // Four pixels above the row's end is well below the header, inside the lines and output.
    QTest::mouseClick(transcript.view.viewport(), Qt::LeftButton, {},
                      QPoint(header.center().x(), row.bottom() - 4));
    EXPECT_TRUE(transcript.model.isExpanded("t"));
    // The header's rectangle from before the opening still holds, because the row grows downwards
    // from the same top.
    QTest::mouseClick(transcript.view.viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_FALSE(transcript.model.isExpanded("t"));
    EXPECT_EQ(symbolsOf(transcript.geometry(0)).value(0), "chevron.right");

    // Space and Return on the selected row.
    transcript.view.setCurrentIndex(transcript.model.index(0));
    // Keys go to the list itself, unlike the clicks, and act on the current row chosen just above.
    QTest::keyClick(&transcript.view, Qt::Key_Space);
    EXPECT_TRUE(transcript.model.isExpanded("t"));
    QTest::keyClick(&transcript.view, Qt::Key_Return);
    EXPECT_FALSE(transcript.model.isExpanded("t"));
    // The second Return shows that the key works in both directions, and it leaves the row open,
    // which the next step needs.
    QTest::keyClick(&transcript.view, Qt::Key_Return);
    EXPECT_TRUE(transcript.model.isExpanded("t"));

    // An event replacing the open item keeps it open; a new tool item starts folded. Neither
    // resets the rows.
    QSignalSpy resets(&transcript.model, &QAbstractItemModel::modelReset);
    // The spies are created here so that they count only what the next change does, not the
    // folding above.
    QSignalSpy changed(&transcript.model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&transcript.model, &QAbstractItemModel::rowsInserted);
    // The same id with a new output replaces the item; the copy with the id "t2" is a new one.
    // Both travel in one change.
    Json replaced = tool;
    replaced["output"] = "hecho otra vez";
    Json second = tool;
    second["id"] = "t2";
    transcript.apply({{"reset", false}, {"items", {replaced, second}}});
    EXPECT_EQ(resets.count(), 0);
    // One changed row for "t" and one inserted row for "t2" is the least that can be signalled for
    // this change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_TRUE(transcript.model.isExpanded("t"));
    EXPECT_FALSE(transcript.model.isExpanded("t2"));
    // The replaced item stays open and speaks its new output, while the new one is folded and so
    // speaks its header only.
    EXPECT_EQ(transcript.accessibleTexts(),
              (QStringList{folded + "\n+ hola\nhecho otra vez", folded}));

    // Only tool rows fold.
    transcript.apply({{"reset", false},
                      {"items", {{{"id", "n"}, {"at", ""}, {"kind", "notice"}, {"text", "x"}}}}});
    // Row 2 is the notice just added after the two tools. The refusal is reported by the return
    // value.
    EXPECT_FALSE(transcript.model.toggleExpanded(2));

    // A whole new list resets the rows and keeps the folds of the items still there.
    transcript.apply({{"reset", true}, {"items", {replaced}}});
    // The one reset belongs to the new list. Its only item is "t", which was open before and has
    // to be open again although its row was built afresh.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(transcript.model.isExpanded("t"));
}

TEST(ChatRows, CopyAndLinks) {
    Transcript transcript({
        chatItem(R"j({"id":"a","at":"","kind":"user","text":"uno"})j"),
        chatItem(
            R"j({"id":"b","at":"","kind":"assistant","text":"[enlace](https://example.org)"})j"),
        chatItem(R"j({"id":"c","at":"","kind":"assistant","text":"[mal](javascript:alert(1))"})j"),
        chatItem(R"j({"id":"d","at":"","kind":"assistant","text":"<https://example.org/b>"})j"),
    });
    testing::showAndSettle(&transcript.view);
    // Selects the first two rows directly in the selection model, replacing whatever was selected,
    // so the copy does not depend on mouse handling.
    transcript.view.selectionModel()->select(
        QItemSelection(transcript.model.index(0), transcript.model.index(1)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&transcript.view, Qt::Key_C, Qt::ControlModifier);
    // The copy is the spoken text of each row with an empty line between them. A link leaves its
    // label and not its address.
    EXPECT_EQ(QApplication::clipboard()->text(), "Tú: uno\n\nClaude: enlace");

    // A click at the start of each answer: only safe links open.
    for (int row : {1, 2, 3}) {
        // Each click aims a few pixels inside the row's margins, at the first letters of the
        // answer, which in these three rows belong to the link.
        const QRect rect = transcript.view.visualRect(transcript.model.index(row));
        const QPoint at =
            rect.topLeft() + QPoint(ChatRowDelegate::kMarginX + 3, ChatRowDelegate::kMarginY + 5);
        QTest::mouseClick(transcript.view.viewport(), Qt::LeftButton, {}, at);
    }
    // Three clicks give two openings, in order: the javascript link of row 2 is not opened. The
    // third address shows that a bare link in angle brackets works as well.
    EXPECT_EQ(transcript.opened, (QStringList{"https://example.org", "https://example.org/b"}));
}

TEST(ChatRows, ALongChatHasNoMoreWidgetsThanAShortOne) {
    // The kinds repeat every three items: tool, user, assistant. Ten items therefore contain all
    // three, and any widget made once per kind counts the same in both lists.
    auto items = [](int count) {
        QList<ChatItem> list;
        for (int i = 0; i < count; ++i) {
            Json item = {{"id", std::to_string(i)}, {"at", ""}};
            if (i % 3 == 0) {
                item["kind"] = "tool";
                item["name"] = "Edit";
                item["edit"] = {{"path", "/r/a"},
                                {"added", 1},
                                {"removed", 0},
                                {"lines", {{{"kind", "added"}, {"text", "x"}}}}};
            } else {
                item["kind"] = i % 3 == 1 ? "user" : "assistant";
                item["text"] = "texto **" + std::to_string(i) + "**";
            }
            list << testing::decoded<ChatItem>(item);
        }
        return list;
    };
    Transcript small(items(10));
    Transcript large(items(2000));
    testing::showAndSettle(&small.view);
    testing::showAndSettle(&large.view);
    // Starts at 0 and steps by 3, which hits exactly the tool rows, 667 of them, so that open rows
    // are counted too.
    for (int row = 0; row < 2000; row += 3) large.model.toggleExpanded(row);
    // Scrolling to the end brings other rows into view, so widgets created on first display would
    // show up in the count.
    large.view.scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(large.model.rowCount(), 2000);
    // findChildren also goes through the children of children, so a widget per row would be found
    // at any depth.
    EXPECT_EQ(large.view.findChildren<QWidget*>().size(),
              small.view.findChildren<QWidget*>().size());
}

// An answer far taller than the 32,767 pixels a list keeps of a row's height, finished or still
// being streamed: at the end of the scroll its row reaches the bottom, says its last line, and
// that line is painted there.
TEST(ChatRows, ALongAnswerIsDrawnToItsLastLine) {
    // Numbered from 1 to 10,000, so the last line has a text of its own and can be told from all
    // the others.
    QStringList lines;
    for (int i = 1; i <= 10'000; ++i) lines << QStringLiteral("línea %1 de la respuesta").arg(i);
    const std::string text = lines.join(u'\n').toStdString();
    Json streaming = testing::workingState("responding");
    // The streamed answer lives in the chat's state and not in an item, so it reaches the
    // transcript by another way than the finished one.
    streaming["streamingText"] = text;
    const struct {
        const char* what;
        QList<ChatItem> items;
        Json state;
    } cases[] = {
        {"a finished answer",
         {testing::decoded<ChatItem>(
             {{"id", "a"}, {"at", ""}, {"kind", "assistant"}, {"text", text}})},
         testing::idleState()},
        {"the answer being streamed", {}, streaming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript transcript(c.items, c.state);
        // A fixed and small size, so that just the tail of the answer fits into the view.
        transcript.view.resize(560, 400);
        // Gives the grabbed picture a filled background to compare the letters with.
        transcript.view.viewport()->setAutoFillBackground(true);
        testing::showAndSettle(&transcript.view);
        // The positions below are only meaningful once the view reports that it has settled;
        // before that, the end of the scroll could still move.
        ASSERT_TRUE(testing::waitUntil([&] { return transcript.view.settled(); }));
        transcript.view.scrollToBottom();
        QCoreApplication::processEvents();
        // In both cases the answer is the last row: the only item in the first, the streamed text
        // in the second.
        const QModelIndex answer = transcript.model.index(transcript.model.rowCount() - 1);
        // 10,000 lines at 15 pixels or more each make over 150,000, far beyond the 32,767 that a
        // list's own row height could express.
        EXPECT_GT(transcript.view.verticalScrollBar()->maximum(), 150'000);

        // The last line lies just above the row's bottom margin, at the bottom of the viewport.
        QWidget* viewport = transcript.view.viewport();
        // The body font at the current text size gives the height of one line, from which the
        // place of the last one is worked out upwards from the bottom.
        const int lineHeight = QFontMetrics(Font::scaled(TextStyle::Body)).height();
        const int lineBottom = viewport->height() - ChatRowDelegate::kMarginY;
        const QPoint onLastLine(ChatRowDelegate::kMarginX + 20, lineBottom - lineHeight / 2);
        EXPECT_EQ(transcript.view.indexAt(onLastLine), answer);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&transcript.view);
        ASSERT_NE(list, nullptr);
        // Asked as a screen reader asks, by screen position, hence the mapping from viewport
        // coordinates.
        QAccessibleInterface* row = list->childAt(viewport->mapToGlobal(onLastLine).x(),
                                                  viewport->mapToGlobal(onLastLine).y());
        EXPECT_NE(row, nullptr) << "no row at the end of the scroll";
        // Not a fatal check: with no row found, the painting is still examined below and both
        // results are reported.
        if (row) {
            // Only the end of the name is compared, and the message prints just its last 40
            // characters, because the name holds the whole answer.
            EXPECT_TRUE(row->text(QAccessible::Name).endsWith("línea 10000 de la respuesta"))
                << row->text(QAccessible::Name).right(40).toStdString();
        }

        const QImage image = viewport->grab().toImage();
        // Sampled at the far left beside the last line, as the reference for what counts as empty.
        const QRgb background = image.pixel(2, lineBottom - 1);
        // Counts the pixels in the band of the last line that are more than 80 grey levels darker
        // than the background. This works because the text is dark on light; the left half of the
        // picture is enough, as the line starts there.
        int ink = 0;
        for (int y = lineBottom - lineHeight; y < lineBottom; ++y)
            for (int x = ChatRowDelegate::kMarginX; x < image.width() / 2; ++x)
                if (qGray(image.pixel(x, y)) < qGray(background) - 80) ++ink;
        // A few stray pixels, such as the edge of something else, would not reach 40; a line of
        // letters does.
        EXPECT_GT(ink, 40) << "the last line is not painted";

        // A click on it, to select the answer, leaves the view at its end.
        const int end = transcript.view.verticalScrollBar()->value();
        // A press also makes the row current, and a view may scroll to its current row. For a row
        // this much taller than the viewport that could jump back to its start.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onLastLine);
        QCoreApplication::processEvents();
        EXPECT_TRUE(transcript.view.selectionModel()->isSelected(answer));
        // Together with the selection this shows that the click was taken and that the view still
        // did not move.
        EXPECT_EQ(transcript.view.verticalScrollBar()->value(), end);
    }
}

// One row of each kind and the working row, in both palettes at two text sizes: saved for
// review, with the badge and the counts whole at the larger size.
TEST(ChatRows, Screenshots) {
    // Rows 2 and 3 are the tool rows measured below. Row 2 has a long path that competes for width
    // with its counts of +12 and −3; row 3 has counts of zero and is the one that was refused, so
    // it carries the badge.
    const QList<ChatItem> items = {
        chatItem(R"j({"id":"1","at":"","kind":"user","text":"Añade una nota al proyecto",
                     "attachments":["/r/src/app.json","/r/notes.md"]})j"),
        chatItem(R"j({"id":"2","at":"","kind":"assistant",
                     "text":"Voy a **escribir** la nota en `nota.txt`. Ver <https://example.org>."})j"),
        chatItem(R"j({"id":"3","at":"","kind":"tool","name":"Write",
                     "summary":"/r/un/camino/bastante/largo/hasta/la/nota.txt","output":"hecho",
                     "edit":{"path":"/r/nota.txt","added":12,"removed":3,"lines":[
                       {"kind":"context","text":"# Notas"},{"kind":"removed","text":"vieja"},
                       {"kind":"added","text":"hola desde la nota"},{"kind":"gap","text":"…"}]}})j"),
        chatItem(R"j({"id":"4","at":"","kind":"tool","name":"Bash","summary":"rm -rf build",
                     "isError":true,"permissionDenied":true,
                     "edit":{"path":"/r/x","added":0,"removed":0,"lines":[]}})j"),
        chatItem(R"j({"id":"5","at":"","kind":"compacted"})j"),
        chatItem(R"j({"id":"6","at":"","kind":"question","questions":["¿Qué formato?","¿Dónde?"],
                     "answers":{"¿Qué formato?":"Markdown"}})j"),
        chatItem(R"j({"id":"7","at":"","kind":"commandResult","command":"/cost",
                     "output":"Total: 0,12 $\nEntrada: 1234\nSalida: 56"})j"),
        chatItem(R"j({"id":"8","at":"","kind":"turnSummary","durationMs":61500})j"),
        chatItem(R"j({"id":"9","at":"","kind":"notice","text":"Sin conexión","level":"error"})j"),
        chatItem(R"j({"id":"10","at":"","kind":"notice","text":"Contexto casi lleno"})j"),
        chatItem(R"j({"id":"11","at":"","kind":"assistant","truncated":true,
                     "text":"Y el resto de la respuesta, que el motor cortó a mitad de"})j"),
    };
    Json state = testing::workingState("responding");
    // A fixed time stands in for the clock, so the pictures do not change from run to run. The run
    // started 754,000 ms earlier, which is 12 minutes and 34 seconds.
    const double now = 1'800'000'000'000.0;
    state["runStartedAtMs"] = now - 754'000;
    state["streamedTokens"] = 1234;
    // Two sizes times two palettes make four pictures.
    for (double factor : {1.0, 1.5}) {
        for (const bool dark : {false, true}) {
            // Declared before the transcript, so it is destroyed after it: the transcript lives
            // its whole life at one text size.
            SharedFactor scale(factor);
            Transcript transcript(items, state);
            // The clock captures the time by value and answers the same on every call, so the
            // elapsed time stands still.
            transcript.model.setClock([now] { return now; });
            transcript.view.setReduceMotion(true);
            // Opens the Write row, so the picture also shows removed, added, context and gap lines
            // and the output.
            transcript.model.toggleExpanded(2);
            transcript.view.setPalette(dark ? darkPalette() : lightPalette());
            transcript.view.setAutoFillBackground(true);
            // The viewport covers the list, so it needs its own fill for the chosen palette to
            // show behind the rows.
            transcript.view.viewport()->setAutoFillBackground(true);
            transcript.view.resize(520, 1100);
            testing::showAndSettle(&transcript.view);
            // The name carries the size and the palette, for instance chat-rows-1.5-dark, so that
            // no picture overwrites another.
            const QString name = QStringLiteral("chat-rows-%1-%2")
                                     .arg(factor == 1.0 ? "1.0" : "1.5", dark ? "dark" : "light");
            testing::saveScreenshot(&transcript.view, name);

            for (int row : {2, 3}) {
                const ChatRowGeometry tool = transcript.geometry(row);
                const QRect whole = transcript.view.visualRect(transcript.model.index(row));
                // The font for measuring is taken at the current factor, since the room that the
                // counts need grows with it.
                const QFont callout = Font::scaled(TextStyle::Callout);
                // The counts have to lie fully within the row, whatever the length of the summary
                // beside them.
                EXPECT_TRUE(whole.contains(tool.counts)) << name.toStdString();
                const ChatRowPart* added = textPart(tool, row == 2 ? "+12" : "+0");
                ASSERT_NE(added, nullptr);
                // A part narrower than its own text would be drawn cut, so the width given is
                // compared with the width measured.
                EXPECT_GE(added->rect.width(), textWidth(callout, added->text));
                const ChatRowPart* removed = textPart(tool, row == 2 ? "−3" : "−0");
                ASSERT_NE(removed, nullptr);
                EXPECT_GE(removed->rect.width(), textWidth(callout, removed->text));
                // The removed count is also kept out of the right margin, which the check of the
                // whole row would let through.
                EXPECT_LE(removed->rect.right(), whole.right() - ChatRowDelegate::kMarginX);
                // Row 2 was not refused, so there is no badge to measure in it.
                if (row == 3) {
                    // The room given equals what the badge needs for its word, so it is neither
                    // squeezed nor stretched at either size.
                    EXPECT_EQ(tool.badge.size(), Badge::paintedSize("Denegado"));
                    // The badge comes after the counts without covering them, and the next line
                    // keeps it clear of the right margin.
                    EXPECT_GE(tool.badge.left(), tool.counts.right());
                    EXPECT_LE(tool.badge.right(), whole.right() - ChatRowDelegate::kMarginX);
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumvane::app
