// The pieces under the chat pane, without an engine: the window's draft holder and how a
// failed send gives its text back, the composer's texts and choices, the live rows after the
// items, the streamed answer converted line by line, and the list that follows its end.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ComposerText.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "TranscriptFixture.h"
#include "apptesting/GuiTest.h"

namespace lumvane::app {
namespace {

using testing::chatItem;
using testing::Transcript;

QUrl file(const char* path) {
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

TEST(ChatDraft, AddsLocalFilesOnceInOrderAndRemovesExactlyOne) {
    ChatDraft draft;
    // The web address is dropped because it is not a local file, and the second a.txt because the
    // same call already added it. The first occurrence keeps its place.
    draft.add({file("/r/a.txt"), QUrl("https://example.com/x"), file("/r/b"), file("/r/a.txt")});
    EXPECT_EQ(draft.attachmentPaths(), (QStringList{"/r/a.txt", "/r/b"}));
    draft.add({file("/r/b"), QUrl("https://example.com/y")});
    EXPECT_EQ(draft.attachmentPaths(), (QStringList{"/r/a.txt", "/r/b"})) << "nothing new";
    draft.add({file("/r/c.md")});
    // Removing from the middle leaves the neighbours in their order, with the newly added c.md
    // still last.
    draft.remove(file("/r/b"));
    EXPECT_EQ(draft.attachmentPaths(), (QStringList{"/r/a.txt", "/r/c.md"}));
}

TEST(ChatDraft, AFailedSendGivesBackWhatWasSentAheadOfWhatCameMeanwhile) {
    // What was sent comes first and what was added meanwhile follows. Text is joined with a blank
    // line, but only if something was typed. Attachments are merged without repeats: /r/a and /r/b
    // were sent, /r/c and /r/a came later, and the result is a, b, c.
    const struct {
        const char* typedMeanwhile;
        QList<QUrl> attachedMeanwhile;
        const char* text;
        QStringList paths;
    } cases[] = {
        {"", {}, "hola", {"/r/a", "/r/b"}},
        {"y otra cosa", {}, "hola\n\ny otra cosa", {"/r/a", "/r/b"}},
        {"", {file("/r/c"), file("/r/a")}, "hola", {"/r/a", "/r/b", "/r/c"}},
    };
    for (const auto& c : cases) {
        ChatDraft draft;
        draft.setText("hola");
        draft.add({file("/r/a"), file("/r/b")});
        // Taking hands out the text and the attachments and leaves the draft empty, so anything
        // found in it afterwards was added while the send was under way.
        auto [text, attachments] = draft.take();
        EXPECT_TRUE(draft.text().isEmpty());
        EXPECT_TRUE(draft.attachments().isEmpty());
        draft.setText(QString::fromUtf8(c.typedMeanwhile));
        draft.add(c.attachedMeanwhile);
        // Restoring merges into the draft as it is now and does not overwrite it.
        draft.restore(text, attachments);
        EXPECT_EQ(draft.text(), QString::fromUtf8(c.text)) << c.typedMeanwhile;
        EXPECT_EQ(draft.attachmentPaths(), c.paths) << c.typedMeanwhile;
    }
}

TEST(ComposerText, ContextGaugeNumbersTintsAndHelp) {
    // The percentage is cut, not rounded, so 0.456 gives 45. Yet 0.57 has to give 57 although 0.57
    // * 100 falls just short of it in floating point, so a bare truncation would print 56. The
    // tint turns orange at 0.7 and red at 0.9. Values below zero show 0, and 25.0 stops at 1000.
    const struct {
        double fraction;
        qint64 percent;
        QColor tint;
    } cases[] = {
        {0.57, 57, lvBlue()},  {0.456, 45, lvBlue()},  {0.69, 69, lvBlue()},
        {0.7, 70, lvOrange()}, {0.89, 89, lvOrange()}, {0.9, 90, lvRed()},
        {1.2, 120, lvRed()},   {-0.3, 0, lvBlue()},    {25.0, 1000, lvRed()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contextPercent(c.fraction), c.percent) << c.fraction;
        EXPECT_EQ(contextTint(c.fraction), c.tint) << c.fraction;
        EXPECT_EQ(contextAccessibleName(c.fraction),
                  QStringLiteral("Contexto usado %1 por ciento").arg(c.percent));
    }
    const QString closing =
        QStringLiteral(". Claude compacta la conversación solo cuando se acerca al límite.");
    // Token counts are shown in thousands, 91200 as 91k, and appear when both the used tokens and
    // the size of the window are known. With either one missing, as in the two calls that follow,
    // the text keeps just the percentage.
    EXPECT_EQ(contextHelp(0.456, 91200, 200000),
              "Contexto usado: 45 % (91k de 200k tokens)" + closing);
    EXPECT_EQ(contextHelp(0.456, 91200, std::nullopt), "Contexto usado: 45 %" + closing);
    EXPECT_EQ(contextHelp(1.2, std::nullopt, 200000), "Contexto usado: 120 %" + closing);
}

TEST(ComposerText, ChoicesCommandsAndTheDraftsThatAskForThem) {
    // The keys are C strings, so their characters are compared and not their addresses.
    EXPECT_STREQ(modelChoice().key, "claudeModel");
    EXPECT_STREQ(effortChoice().key, "claudeEffort");
    EXPECT_STREQ(permissionChoice().key, "claudePermissionMode");
    // Writes each option as label=value, so one list checks the wording, the stored values and the
    // order together. The first option of each menu has an empty value, which stands for the
    // default.
    const auto labels = [](const ComposerChoice& choice) {
        QStringList texts;
        for (const PickerOption& option : choice.options)
            texts << option.label + "=" + option.value.toString();
        return texts;
    };
    EXPECT_EQ(labels(modelChoice()),
              (QStringList{"Modelo por defecto=", "Opus=opus", "Sonnet=sonnet", "Haiku=haiku"}));
    EXPECT_EQ(labels(effortChoice()),
              (QStringList{"Esfuerzo por defecto=", "Bajo=low", "Medio=medium", "Alto=high"}));
    EXPECT_EQ(labels(permissionChoice()),
              (QStringList{"Permisos por defecto=", "Preguntar=default",
                           "Aceptar ediciones=acceptEdits", "Solo planificar=plan"}));

    // Only the permission menu's own values count; the other choices keep what they hold.
    EXPECT_EQ(chosenValue(permissionChoice(), "acceptEdits"), "acceptEdits");
    // A value the permission menu does not offer becomes the empty one, which is its default
    // option.
    EXPECT_EQ(chosenValue(permissionChoice(), "bypassPermissions"), "");
    EXPECT_EQ(chosenValue(permissionChoice(), "manual"), "");
    // The model choice keeps a value that is missing from its menu, so a full model name is not
    // lost.
    EXPECT_EQ(chosenValue(modelChoice(), "claude-opus-4-5"), "claude-opus-4-5");

    // A draft asks for commands while it starts with a slash and holds no white space. "/de" does,
    // but "/deploy " has gone on to its arguments, and a space before the slash, a tab or a line
    // break rules it out too.
    const std::pair<const char*, bool> drafts[] = {
        {"/", true},     {"/de", true}, {"/deploy ", false}, {"/a\nb", false},
        {"hola", false}, {"", false},   {" /de", false},     {"/a\tb", false},
    };
    for (const auto& [draft, asks] : drafts)
        EXPECT_EQ(asksForCommands(QString::fromUtf8(draft)), asks) << draft;

    // The order read out is name, arguments, description. A part that is absent or an empty string
    // is left out along with its comma, as the next check shows.
    EXPECT_EQ(commandAccessibleText({"deploy", QString("Publica la web"), QString("[entorno]")}),
              "/deploy, [entorno], Publica la web");
    EXPECT_EQ(commandAccessibleText({"x", std::nullopt, QString()}), "/x");
}

// Collects the ids of the live rows from top to bottom and skips the rows that belong to items, so
// a comparison checks both which rows are there and their order.
QStringList liveIds(const ChatTranscriptModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.liveAt(row))
            ids << model.index(row).data(ChatTranscriptModel::AutomationIdRole).toString();
    return ids;
}

TEST(LiveRows, FollowTheItemsInTheirOrder) {
    // One item stays in the transcript throughout, so row 0 is the item and the live rows start at
    // row 1.
    Transcript transcript({chatItem(R"j({"id":"u","at":"","kind":"user","text":"hola"})j")});
    // The live rows come in a fixed order: working, streamed answer, error, notice. The working
    // row also appears for an activity without a running turn, even one with an unknown name. The
    // lambdas are called on the spot to build a state inside the table.
    const struct {
        const char* name;
        Json state;
        QStringList ids;
    } cases[] = {
        {"idle", testing::idleState(), {}},
        {"thinking", testing::workingState("thinking"), {"claudeWorking"}},
        {"compacting, not running",
         [] {
             Json s = testing::idleState();
             s["activity"] = "compacting";
             return s;
         }(),
         {"claudeWorking"}},
        {"unknown activity, not running",
         [] {
             Json s = testing::idleState();
             s["activity"] = "algoNuevo";
             return s;
         }(),
         {"claudeWorking"}},
        {"everything",
         [] {
             Json s = testing::workingState("responding");
             s["streamingText"] = "Hola **tú**";
             s["error"] = "Falló";
             s["notice"] = "Aviso";
             return s;
         }(),
         {"claudeWorking", "claudeStreaming", "claudeError", "claudeNotice"}},
        {"error and notice after a turn",
         [] {
             Json s = testing::idleState();
             s["error"] = "Falló";
             s["notice"] = "Aviso";
             return s;
         }(),
         {"claudeError", "claudeNotice"}},
        {"streamed text only",
         [] {
             Json s = testing::idleState();
             s["streamingText"] = "algo";
             return s;
         }(),
         {"claudeStreaming"}},
    };
    for (const auto& c : cases) {
        // The same transcript goes through all the cases, so each one also checks that rows of the
        // previous state are gone: after "everything", with four live rows, the next case must be
        // down to two. The null first argument brings no change to the items.
        transcript.apply(nullptr, c.state);
        EXPECT_EQ(liveIds(transcript.model), c.ids) << c.name;
        EXPECT_EQ(transcript.model.index(0).data(ChatTranscriptModel::AutomationIdRole), "u");
    }
    Json all = testing::workingState("responding");
    all["streamingText"] = "Hola **tú**";
    all["error"] = "Falló";
    all["notice"] = "Aviso";
    transcript.apply(nullptr, all);
    // The first two texts, those of the item and the working row, are skipped. The streamed answer
    // is read with its speaker and without the asterisks of its markup.
    EXPECT_EQ(transcript.accessibleTexts().mid(2),
              (QStringList{"Claude: Hola tú", "Falló", "Aviso"}));
    // Counting from the top: item 0, working 1, streamed answer 2, error 3, notice 4.
    const ChatRowGeometry error = transcript.geometry(3);
    ASSERT_FALSE(error.parts.isEmpty());
    EXPECT_EQ(error.parts[0].symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(error.parts[0].color, lvRed());
    const ChatRowGeometry notice = transcript.geometry(4);
    ASSERT_FALSE(notice.parts.isEmpty());
    EXPECT_EQ(notice.parts[0].symbol, "info.circle");
    EXPECT_EQ(notice.parts[0].color, secondaryColor(transcript.view.palette()));
}

// The streamed answer converted a line at a time reads and measures as the whole text
// converted at once, through growing lines, new lines, blank lines and a restart.
TEST(LiveRows, AGrowingAnswerMatchesTheWholeTextConverted) {
    Transcript growing({});
    // Both transcripts get the same width because the height of a row depends on where its lines
    // wrap.
    growing.view.resize(420, 600);
    // Each step strains the conversion of single lines in its own way: bold left open and then
    // closed, a final line break, a blank line, an indented line with code, a link followed by a
    // heading. The last text does not continue the one before it, so the conversion has to start
    // over.
    const QStringList steps = {
        "Hola",
        "Hola, **esto",
        "Hola, **esto** va\n",
        "Hola, **esto** va\n\n",
        "Hola, **esto** va\n\n  con `código` y",
        "Hola, **esto** va\n\n  con `código` y [un enlace](https://example.com)\n# título",
        "Otra respuesta\nnueva",
    };
    for (const QString& text : steps) {
        Json state = testing::workingState("responding");
        state["streamingText"] = text.toStdString();
        growing.apply(nullptr, state);
        // The working state puts its own row first, so the answer is row 1 here. The comparison
        // transcript uses the idle state, where the answer is row 0.
        const ChatRowGeometry live = growing.geometry(1);

        // Built anew for each step, so it has no earlier lines to reuse and converts the text in
        // one go.
        Transcript whole({});
        whole.view.resize(420, 600);
        Json wholeState = testing::idleState();
        wholeState["streamingText"] = text.toStdString();
        whole.apply(nullptr, wholeState);
        const ChatRowGeometry expected = whole.geometry(0);
        // Stops here if a row has no parts, since the checks below index the first one.
        ASSERT_FALSE(live.parts.isEmpty());
        ASSERT_FALSE(expected.parts.isEmpty());
        EXPECT_EQ(live.parts[0].text, expected.parts[0].text) << text.toStdString();
        EXPECT_EQ(live.height, expected.height) << text.toStdString();
    }
}

// A long streamed answer is taken in a slice of lines per pass, so the event loop runs between
// them; once all are in it reads and measures as the whole text converted at once, and so
// does the item that ends the stream, whether it holds more than was streamed or, clipped,
// less.
TEST(LiveRows, ALongAnswerComesInSlicesAndItsItemTakesItOver) {
    // Far more lines than one pass takes, each with bold text, so both the slicing and the
    // conversion are exercised.
    QString streamed;
    for (int i = 1; i <= 1000; ++i)
        streamed += QStringLiteral("Línea **%1** de la respuesta.\n").arg(i);
    // Counts the breaks between lines plus one. The converted text of 1000 lines therefore has to
    // hold 999 breaks to reach the 1000 waited for below.
    const auto lineCount = [](const ChatRowGeometry& g) {
        return g.parts.isEmpty() ? 0 : g.parts[0].text.count(u'\n') + 1;
    };
    // The row of a whole conversion of an item with this text.
    const auto whole = [](const QString& text) {
        // The text is dumped as JSON first, which adds the quotes and escapes the line breaks.
        // That is why %1 stands in the template without quotes.
        Transcript once({chatItem(QStringLiteral(R"j({"id":"w","at":"","kind":"assistant",
                                                    "text":%1})j")
                                      .arg(QString::fromStdString(Json(text.toStdString()).dump()))
                                      .toUtf8()
                                      .constData())});
        once.view.resize(420, 600);
        return once.geometry(0);
    };
    // The finished item may differ from what was streamed in either direction: the first case adds
    // two lines, and the second keeps roughly half of the text.
    const struct {
        const char* name;
        QString item;
    } cases[] = {
        {"more lines came with the item", streamed + QStringLiteral("Y **una** más.\nFin.")},
        {"the item clipped in the middle of a line", streamed.left(streamed.size() / 2 + 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript growing({});
        growing.view.resize(420, 600);
        testing::showAndSettle(&growing.view);
        Json state = testing::workingState("responding");
        state["streamingText"] = streamed.toStdString();
        growing.apply(nullptr, state);
        // Measured straight after the update, before the event loop has run again, so what is
        // there is the first slice alone.
        const int first = lineCount(growing.geometry(1));
        EXPECT_GT(first, 0);
        EXPECT_LT(first, 1000) << "one slice, not all at once";
        const ChatRowGeometry expected = whole(streamed);
        // Waiting runs the event loop, which is what lets the remaining slices in. The limit of 30
        // seconds is generous so that a slow machine does not fail the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lineCount(growing.geometry(1)) == 1000; }, 30000));
        EXPECT_EQ(growing.geometry(1).parts[0].text, expected.parts[0].text);
        EXPECT_EQ(growing.geometry(1).height, expected.height);

        const Json item = {
            {"id", "a"}, {"at", ""}, {"kind", "assistant"}, {"text", c.item.toStdString()}};
        // The item arrives and the turn ends in the same update, so the working and streamed rows
        // disappear and the item is the one row left.
        growing.apply({{"reset", false}, {"items", {item}}}, testing::idleState());
        ASSERT_EQ(growing.model.rowCount(), 1);
        const ChatRowGeometry answer = whole(c.item);
        // Text and height are polled together because the item's row may need more passes too.
        // Asking for the part with value(0) gives an empty one if the row has none yet, where
        // indexing would go out of range.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const ChatRowGeometry now = growing.geometry(0);
                return now.parts.value(0).text == answer.parts[0].text &&
                       now.height == answer.height;
            },
            30000))
            << growing.geometry(0).parts.value(0).text.size() << " of "
            << answer.parts[0].text.size();
    }
}

TEST(LiveRows, TheListFollowsItsEndOnlyWhileItIsThere) {
    QList<ChatItem> items;
    // Forty answers are more than a view 300 high can show, so there is something to scroll.
    for (int i = 0; i < 40; ++i)
        items << chatItem(
            QStringLiteral(R"j({"id":"a%1","at":"","kind":"assistant","text":"Respuesta %1"})j")
                .arg(i)
                .toUtf8()
                .constData());
    Transcript transcript(items);
    transcript.view.resize(400, 300);
    testing::showAndSettle(&transcript.view);
    QScrollBar* bar = transcript.view.verticalScrollBar();
    // Gives the event loop time to run layout and scrolling after a change, so the scroll bar is
    // not read too early.
    const auto settle = [&] {
        QTest::qWait(50);
        QCoreApplication::processEvents();
    };
    settle();
    // Without a scroll range the value would equal the maximum at all times, and the checks on
    // following would pass without proving anything.
    ASSERT_GT(bar->maximum(), 0);
    transcript.view.followEnd();
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    Json state = testing::workingState("responding");
    QString streamed;
    for (int i = 0; i < 20; ++i) streamed += QStringLiteral("línea %1\n").arg(i);
    state["streamingText"] = streamed.toStdString();
    transcript.apply(nullptr, state);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end: the growing answer is followed";
    EXPECT_TRUE(transcript.view.followsEnd());

    // Scrolled up to read: nothing moves the view.
    bar->setValue(10);
    // Moving the scroll bar is enough to stop following; no separate call is made.
    EXPECT_FALSE(transcript.view.followsEnd());
    // The doubled text begins with the earlier one, so the answer grows below the part being read.
    state["streamingText"] = (streamed + streamed).toStdString();
    transcript.apply(nullptr, state);
    settle();
    EXPECT_EQ(bar->value(), 10);
    // A new item is the other way the list can grow, and it goes in above the live rows. It must
    // not move a reader who has scrolled up either.
    transcript.apply(
        {{"reset", false},
         {"items", {Json::parse(R"j({"id":"z","at":"","kind":"assistant","text":"fin"})j")}}},
        state);
    settle();
    EXPECT_EQ(bar->value(), 10);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    // Reaching the maximum by scrolling resumes the following, again without a call to followEnd.
    EXPECT_TRUE(transcript.view.followsEnd());
    state["streamingText"] = (streamed + streamed + streamed).toStdString();
    transcript.apply(nullptr, state);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace lumvane::app
