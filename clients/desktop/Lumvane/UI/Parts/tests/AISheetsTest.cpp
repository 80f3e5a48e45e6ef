// The AI answer and question sheets: the answer's rich text and heights, the way to the settings
// without AI, and questions answered by the real engine through the fake chat service.
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"
#include "testing/fake_service.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// What a rich-text label shows, as plain text.
QString shownText(QLabel* label) {
    QTextDocument document;
    // Parsing the HTML drops real tags and resolves entities: an escaped "&lt;b&gt;" comes out as
    // "<b>", while a tag that got through unescaped would vanish from the text.
    document.setHtml(label->text());
    return document.toPlainText();
}

// Services that open nothing: the picker chooses no folder, and each address is appended to
// `opened` and reported as taken. The list is captured by reference, so it must outlive every
// sheet built with these services.
PlatformServices recordingServices(QList<QUrl>& opened) {
    PlatformServices services;
    services.pickFolder = [](QWidget*, const FolderRequest&) { return std::nullopt; };
    services.openUrl = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    return services;
}

TEST(AIAnswerSheet, ShowsTheAnswerEscapedWithSafeLinksInABoundedArea) {
    QList<QUrl> opened;
    AIAnswerSheet sheet("<b>x</b> *y* `z` [a](javascript:alert(1)) [web](https://example.org)",
                        recordingServices(opened));
    testing::showAndSettle(&sheet);
    QLabel* text = sheet.answerView()->label();
    EXPECT_EQ(text->textFormat(), Qt::RichText);
    // The HTML stays literal, the marks around y and z are gone, the javascript link is left as
    // its source, and the https link shrinks to its text, "web".
    EXPECT_EQ(shownText(text), "<b>x</b> y z [a](javascript:alert(1)) web");
    // A screen reader gets the text as shown, without the Markdown marks.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), shownText(text));
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(sheet.answerView()->height(), 120) << "one line still gets 120";
    // Emitting the signal stands in for a click, with no need to find where the link is drawn.
    emit text->linkActivated("https://example.org");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org")});
    testing::saveScreenshot(&sheet, "ai-answer");

    // 200 lines are far taller than the area may grow, so this checks the upper bound of 360, as
    // the one-line answer checked the lower one.
    AIAnswerSheet longSheet(QString("Una línea larga.\n").repeated(200), recordingServices(opened));
    testing::showAndSettle(&longSheet);
    EXPECT_EQ(longSheet.answerView()->height(), 360);

    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "Return closes the answer";
}

// An answer is cut where a chat cuts an assistant's: at 100,000 characters, counted as code
// points, never through a surrogate pair.
TEST(AIAnswerSheet, ShownAnswerKeepsAHundredThousandCharacters) {
    // One code point but two UTF-16 units, so QString::size() and the character count differ.
    const QString face = QString::fromUtf8("\U0001F600");
    const struct {
        const char* what;
        QString answer;
        // Counted in UTF-16 units, unlike the limit. In "a pair across the limit", 99,999 letters
        // and one face make 100,000 characters but 99,999 + 2 = 100,001 units; only the "b" is
        // dropped.
        qsizetype shownUnits;
        bool cut;
    } cases[] = {
        {"empty", QString(), 0, false},
        {"exactly the limit", QString(100000, u'a'), 100000, false},
        {"one more", QString(100001, u'a'), 100000, true},
        {"pairs up to the limit", face.repeated(100000), 200000, false},
        {"a pair past the limit", face.repeated(100001), 200000, true},
        {"a pair across the limit", QString(99999, u'a') + face + u'b', 100001, true},
        // A lone surrogate counts as one character.
        {"a lone high surrogate", QString(99999, u'a') + QChar(0xD83D) + u'b', 100000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShownAnswer shown = shownAnswer(c.answer);
        EXPECT_EQ(shown.text.size(), c.shownUnits);
        EXPECT_EQ(shown.cut, c.cut);
        // The shown text is a plain prefix: the cut adds no ellipsis or mark to it.
        EXPECT_TRUE(c.answer.startsWith(shown.text));
    }
}

// 100,000 links (2.3 million characters) show their first 100,000 characters with
// "Respuesta recortada" under them, for the eye and for a screen reader; a whole answer has no
// mark.
TEST(AIAnswerSheet, ALongAnswerIsCutWithTheMarkOfACutChat) {
    const QString links = QStringLiteral("[e](https://e.org/abc) ").repeated(100000);
    // Each link with its trailing space is 23 characters; the expected text below depends on that
    // length.
    ASSERT_EQ(links.size(), 2300000);
    QList<QUrl> opened;
    AIAnswerSheet sheet(links, recordingServices(opened));
    testing::showAndSettle(&sheet);
    AnswerView* view = sheet.answerView();
    QLabel* mark = view->cutMark();
    ASSERT_NE(mark, nullptr);
    // isVisibleTo() asks about the mark relative to the sheet, so it does not depend on the sheet
    // itself being on screen.
    EXPECT_TRUE(mark->isVisibleTo(&sheet));
    EXPECT_EQ(mark->text(), "Respuesta recortada");
    EXPECT_EQ(mark->textFormat(), Qt::PlainText);
    // 100,000 characters are 4,347 whole links of 23 and the first 19 of the next, which stay
    // as written.
    EXPECT_EQ(shownText(view->label()), QString("e ").repeated(4347) + "[e](https://e.org/a");
    // Both positions are mapped to the sheet, because y() alone is relative to each widget's own
    // parent.
    EXPECT_GT(mark->mapTo(&sheet, QPoint()).y(), view->label()->mapTo(&sheet, QPoint()).y());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(view->label());
    ASSERT_NE(spoken, nullptr);
    EXPECT_TRUE(spoken->text(QAccessible::Name).endsWith("\nRespuesta recortada"));
    EXPECT_EQ(view->height(), 360);

    AIAnswerSheet whole("Una respuesta entera.", recordingServices(opened));
    testing::showAndSettle(&whole);
    // The mark exists for a whole answer too, only hidden.
    EXPECT_FALSE(whole.answerView()->cutMark()->isVisibleTo(&whole));
    EXPECT_EQ(whole.answerView()->height(), 120);
}

TEST(AskAISheet, WithoutAIItLeadsToTheSettings) {
    AppModel model;
    AppModelTestAccess access(model);
    QList<QUrl> opened;
    const struct {
        const char* button;
        Screen screen;
        std::optional<QString> section;
    } cases[] = {{"closeButton", Screen::Home, std::nullopt},
                 {"settingsButton", Screen::Settings, QString("IA")}};
    for (const auto& c : cases) {
        // The settings case leaves the model on another screen, so each case starts again from
        // Home.
        model.setScreen(Screen::Home);
        AskAISheet sheet(model, recordingServices(opened));
        testing::showAndSettle(&sheet);
        bool message = false;
        // The notice is looked up by its text among all labels, and only a visible one counts, so
        // a hidden notice does not pass.
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            message |= label->isVisible() &&
                       label->text() ==
                           "Activa la IA y añade tu clave de API en Ajustes › IA para usar el "
                           "asistente.";
        }
        EXPECT_TRUE(message);
        EXPECT_FALSE(sheet.questionField()->isVisible());
        sheet.findChild<QPushButton*>(c.button)->click();
        EXPECT_FALSE(sheet.isVisible()) << c.button;
        EXPECT_EQ(model.screen(), c.screen) << c.button;
        // Closing leaves no request behind; the settings button leaves "IA", which the first take
        // removes.
        EXPECT_EQ(takeSettingsSectionRequest(model), c.section) << c.button;
        EXPECT_EQ(takeSettingsSectionRequest(model), std::nullopt) << "a request is taken once";
    }

    AskAISheet sheet(model, recordingServices(opened));
    testing::showAndSettle(&sheet);
    // The flag changes while the sheet is open, so the sheet has to swap the notice for the
    // question field by itself.
    access.setAiConfigured(true);
    EXPECT_TRUE(sheet.questionField()->isVisible()) << "the sheet follows the configuration";
    EXPECT_FALSE(sheet.answerView()->isVisible()) << "no answer yet";
    // Puts an answer in directly, so the height can be checked without an engine.
    sheet.showAnswer(QString("Una línea larga.\n").repeated(200));
    EXPECT_TRUE(sheet.answerView()->isVisible());
    EXPECT_EQ(sheet.answerView()->height(), 300) << "a long answer scrolls within 300";
    testing::saveScreenshot(&sheet, "ai-ask");
}

class AskAI : public ModelTest {};

TEST_F(AskAI, QuestionsGoOutAsTypedAndTheAnswerFollowsTheirOutcome) {
    // Declared before the service, so it is destroyed after it and the log's folder exists for as
    // long as the service does.
    QTemporaryDir chatLog;
    lumvane::testing::FakeService chat("chat_service.py",
                                       {QDir(chatLog.path()).filePath("log").toStdString()});
    startModel();
    // Two separate steps: this one sets up the engine with the fake service's address, and the
    // next sets the model's flag, which the sheet follows.
    ASSERT_TRUE(configureAi(chat.base_url(), "clave"));
    access().setAiConfigured(true);
    QList<QUrl> opened;
    AskAISheet sheet(model(), recordingServices(opened));
    testing::showAndSettle(&sheet);
    QPushButton* ask = sheet.askButton();

    // Blank text keeps the button off, but the check does not trim the question: the spaces around
    // "¿rebase?" are still there when it is sent.
    const struct {
        QString question;
        bool enabled;
    } typed[] = {{"", false}, {" \t ", false}, {"  ¿rebase?  ", true}};
    for (const auto& c : typed) {
        sheet.questionField()->setPlainText(c.question);
        EXPECT_EQ(ask->isEnabled(), c.enabled) << c.question.toStdString();
    }
    access().setWorking(true);
    EXPECT_FALSE(ask->isEnabled()) << "any running action disables it";
    access().setWorking(false);
    ASSERT_TRUE(ask->isEnabled());

    // Return asks.
    QTest::keyClick(sheet.questionField(), Qt::Key_Return);
    // The answer arrives through the event loop, so it has to be waited for, not read straight
    // after the key.
    ASSERT_TRUE(waitUntil([&] { return sheet.answer().has_value(); }));
    EXPECT_EQ(*sheet.answer(), "Respuesta del servicio.");
    EXPECT_TRUE(sheet.answerView()->isVisible());
    EXPECT_EQ(sent("ai.explain").first().params().value("topic", ""), "  ¿rebase?  ");
    EXPECT_EQ(sheet.questionField()->toPlainText(), "  ¿rebase?  ") << "the question stays";
    EXPECT_LE(sheet.answerView()->height(), 300);

    // The old answer stays until the new one arrives.
    sandbox_.hold("ai.explain");
    sheet.questionField()->setPlainText("¿merge?");
    ask->click();
    // The first question is still in the record, so a count of two means the held one has gone
    // out.
    ASSERT_TRUE(waitUntil([&] { return sent("ai.explain").size() == 2; }));
    EXPECT_FALSE(ask->isEnabled());
    EXPECT_TRUE(sheet.answerView()->isVisible());
    EXPECT_EQ(*sheet.answer(), "Respuesta del servicio.");
    sandbox_.release();
    // The old answer is still present, so waiting for an answer would end at once; the end of the
    // work is what tells that the second call is over.
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(*sheet.answer(), "Respuesta del servicio.");

    // A failed question removes it; the failure goes to the model's alert.
    ASSERT_TRUE(runTask(model().agent().call(requests::aiClear())).ok());
    // The configuration was cleared by a call straight to the engine, so the button still works
    // and the refusal comes from the engine.
    ask->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.answer().has_value(); }));
    EXPECT_FALSE(sheet.answerView()->isVisible());
    ASSERT_TRUE(model().error().has_value());
    EXPECT_EQ(model().error()->kind, "AI_NOT_CONFIGURED");
}

TEST_F(AskAI, ClosingWhileAQuestionRunsDropsTheAnswer) {
    startModel();
    access().setAiConfigured(true);
    QList<QUrl> opened;
    // Held by pointer so that the sheet can be destroyed in the middle of the call.
    auto sheet = std::make_unique<AskAISheet>(model(), recordingServices(opened));
    sandbox_.hold("ai.explain");
    sheet->questionField()->setPlainText("¿rebase?");
    sheet->askButton()->click();
    // The question must be on its way before the sheet goes; otherwise nothing would be left
    // running to outlive it.
    ASSERT_TRUE(waitUntil([&] { return !sent("ai.explain").isEmpty(); }));
    // Destroyed before the release, so the reply finds no sheet. The model outlives it and must
    // still stop working.
    sheet.reset();
    sandbox_.release();
    EXPECT_TRUE(waitUntil([&] { return !model().working(); }));
}

}  // namespace
}  // namespace lumvane::app
