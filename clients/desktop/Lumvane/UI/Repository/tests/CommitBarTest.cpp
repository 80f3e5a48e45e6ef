// The commit bar: committing with the box and Ctrl+Return against the real engine, when its
// controls are enabled, the AI's proposal from the engine's fake chat service (one step to take
// back), a failed commit,
// leaving the screen while a commit runs, the note on files that go in only in part, and typing
// a message after Tab from the file list.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include <functional>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Parts/ReplacedText.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "ScreenFixture.h"
#include "apptesting/FileChanges.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

using testing::changeOf;

class CommitBarTest : public ScreenTest {
  protected:
    CommitBar& bar() { return *view_->commitBar(); }

    void typeMessage(const QString& text) {
        bar().messageField()->setFocus();
        QTest::keyClicks(bar().messageField(), text);
    }

    // A repository whose a.txt has a staged change, open in the model; its root.
    QString openWithStagedChange() {
        const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
        sandbox_.writeFile(root + "/a.txt", "a2\n");
        sandbox_.git(root, {"add", "a.txt"});
        startModel();
        open(root);
        return root;
    }

    qsizetype announcedCommits() { return model().announcer().texts().count("Commit creado"); }
};

TEST_F(CommitBarTest, TickingAFileAndCtrlReturnCommitsTheMessageAsTyped) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    startModel();
    open(root);
    showScreen();
    EXPECT_EQ(bar().commitButton()->text(), "Commit (0)");
    EXPECT_EQ(bar().fileActions()->objectName(), "fileActions");
    EXPECT_EQ(bar().messageField()->objectName(), "commitMessage");

    clickCheckbox("a.txt");
    ASSERT_TRUE(waitUntil([&] { return bar().commitButton()->text() == "Commit (1)"; }));
    typeMessage(" fix ");
    EXPECT_TRUE(bar().commitButton()->isEnabled());
    QTest::keyClick(bar().messageField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view_->message().isEmpty() && !model().working(); }));
    ASSERT_EQ(sent("commit.create").size(), 1);
    EXPECT_EQ(sent("commit.create").first().params().value("message", ""), " fix ");
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%s"}), "fix\n");
    EXPECT_EQ(announcedCommits(), 1);
    EXPECT_EQ(bar().commitButton()->text(), "Commit (0)");
}

TEST_F(CommitBarTest, ControlsAreEnabledOnlyWhenTheyCanAct) {
    startModel();
    RepoStatus status;
    status.head = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char* what;
        RepoState state;
        QList<FileChange> files;
        bool ai;
        bool working;
        QStringList selection;
        QString message;
        QString commitText;
        bool commit;
        bool suggest;
        bool removeAll;
        bool discardSelected;
    };
    const auto staged = changeOf("a.txt", ChangeKind::Modified, {});
    const auto unstaged = changeOf("b.txt", {}, ChangeKind::Modified);
    const Case cases[] = {
        {"a merge with nothing staged and no message",
         RepoState::Merging,
         {unstaged},
         false,
         false,
         {},
         "",
         "Commit (0)",
         false,
         false,
         false,
         false},
        {"a merge with nothing staged and a message",
         RepoState::Merging,
         {unstaged},
         false,
         false,
         {},
         "Fusión",
         "Commit (0)",
         true,
         false,
         false,
         false},
        {"nothing staged outside a merge",
         RepoState::Clean,
         {unstaged},
         true,
         false,
         {"b.txt"},
         "m",
         "Commit (0)",
         false,
         false,
         false,
         true},
        {"a message of spaces and line breaks",
         RepoState::Clean,
         {staged, unstaged},
         true,
         false,
         {},
         "  \n \n ",
         "Commit (1)",
         false,
         true,
         true,
         false},
        {"staged with a message and AI",
         RepoState::Clean,
         {staged},
         true,
         false,
         {"a.txt"},
         "m",
         "Commit (1)",
         true,
         true,
         true,
         true},
        {"while an action runs",
         RepoState::Clean,
         {staged},
         true,
         true,
         {},
         "m",
         "Commit (1)",
         false,
         false,
         true,
         false},
    };
    showScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.state = c.state;
        status.files = c.files;
        access().setStatus(status);
        access().setAiConfigured(c.ai);
        access().setWorking(c.working);
        view_->setSelection(c.selection);
        view_->setMessage(c.message);
        EXPECT_EQ(bar().commitButton()->text(), c.commitText);
        EXPECT_EQ(bar().commitButton()->isEnabled(), c.commit);
        EXPECT_EQ(bar().suggestButton()->isEnabled(), c.suggest);
        EXPECT_EQ(bar().removeAll()->isEnabled(), c.removeAll);
        EXPECT_TRUE(bar().includeAll()->isEnabled());
        EXPECT_EQ(bar().discardSelected()->isEnabled(), c.discardSelected);
        EXPECT_EQ(bar().suggestButton()->toolTip(),
                  c.ai ? "Envía los cambios preparados al servicio de IA para proponer un mensaje"
                       : "Configura la IA en Ajustes");
    }
    access().setWorking(false);

    // The field grows from one line to four.
    view_->setMessage("una");
    EXPECT_EQ(bar().messageField()->shownLines(), 1);
    const int oneLine = bar().messageField()->height();
    view_->setMessage("1\n2\n3");
    EXPECT_EQ(bar().messageField()->shownLines(), 3);
    EXPECT_GT(bar().messageField()->height(), oneLine);
    view_->setMessage("1\n2\n3\n4\n5\n6");
    EXPECT_EQ(bar().messageField()->shownLines(), 4);
}

TEST_F(CommitBarTest, TheAiProposalReplacesTheMessageUnderABannerWithoutCancel) {
    openWithStagedChange();
    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    ASSERT_TRUE(configureAi(chat.base_url()));
    access().setAiConfigured(true);
    showScreen();
    typeMessage("mi mensaje");

    sandbox_.hold("ai.commitMessage");
    QTest::mouseClick(bar().suggestButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("ai.commitMessage").size() == 1; }));
    ASSERT_TRUE(model().progress());
    EXPECT_EQ(model().progress()->title, "Generando mensaje con IA");
    EXPECT_FALSE(model().progress()->cancellable);
    EXPECT_FALSE(bar().suggestButton()->isEnabled());
    EXPECT_FALSE(bar().commitButton()->isEnabled());
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(view_->message(), "Respuesta del servicio.");
    EXPECT_TRUE(bar().commitButton()->isEnabled());
    EXPECT_FALSE(model().error());
}

// The proposal over a typed message is one step: Ctrl+Z in the box, or «Deshacer» in the note
// that says the message was replaced, brings back what was typed. Over an empty box nothing is
// said; typing after the proposal takes the note away, since undoing would then undo the typing.
TEST_F(CommitBarTest, TheAiProposalOverATypedMessageIsOneStepToTakeBack) {
    openWithStagedChange();
    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    ASSERT_TRUE(configureAi(chat.base_url()));
    access().setAiConfigured(true);
    showScreen();
    ReplacedNotice* notice = bar().replacedNotice();
    ASSERT_NE(notice, nullptr);
    const QString said = "La propuesta de la IA ha reemplazado tu mensaje.";
    const auto propose = [&] {
        const qsizetype asked = sent("ai.commitMessage").size();
        QTest::mouseClick(bar().suggestButton(), Qt::LeftButton);
        return waitUntil([&] {
            return sent("ai.commitMessage").size() == asked + 1 && !model().working() &&
                   view_->message() == "Respuesta del servicio.";
        });
    };

    const struct {
        const char* way;
        std::function<void()> takeBack;
    } ways[] = {
        {"Ctrl+Z in the box",
         [&] { QTest::keyClick(bar().messageField(), Qt::Key_Z, Qt::ControlModifier); }},
        {"«Deshacer»", [&] { QTest::mouseClick(notice->undoButton(), Qt::LeftButton); }},
        {"«Deshacer» by its accessible action",
         [&] {
             QAccessibleInterface* button =
                 QAccessible::queryAccessibleInterface(notice->undoButton());
             ASSERT_NE(button, nullptr);
             button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        view_->setMessage(QString());
        typeMessage("mi mensaje a mano");
        const qsizetype announced = model().announcer().texts().count(said);
        ASSERT_TRUE(propose());
        EXPECT_TRUE(notice->isVisibleTo(view_.get()));
        EXPECT_EQ(notice->label()->text(), said);
        EXPECT_EQ(notice->undoButton()->text(), "Deshacer");
        EXPECT_TRUE(notice->undoButton()->isEnabled());
        EXPECT_EQ(model().announcer().texts().count(said), announced + 1);
        if (QString(way.way) == "«Deshacer»")
            testing::saveScreenshot(view_.get(), "changes-ai-replaced");

        way.takeBack();
        // A button's accessible press clicks it once the event loop runs.
        ASSERT_TRUE(waitUntil([&] { return view_->message() == "mi mensaje a mano"; }))
            << view_->message().toStdString();
        EXPECT_FALSE(notice->isVisibleTo(view_.get()));
    }

    // Typing after the proposal: the note goes, the typing stays.
    typeMessage(" y algo");
    ASSERT_TRUE(propose());
    ASSERT_TRUE(notice->isVisibleTo(view_.get()));
    bar().messageField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(bar().messageField(), "!");
    EXPECT_FALSE(notice->isVisibleTo(view_.get()));
    EXPECT_EQ(view_->message(), "Respuesta del servicio.!");

    // Over an empty box nothing was replaced: nothing said, and Ctrl+Z still empties it.
    view_->setMessage(QString());
    const qsizetype announced = model().announcer().texts().count(said);
    ASSERT_TRUE(propose());
    EXPECT_FALSE(notice->isVisibleTo(view_.get()));
    EXPECT_EQ(model().announcer().texts().count(said), announced);
    QTest::keyClick(bar().messageField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view_->message(), "");
}

TEST_F(CommitBarTest, AFailedCommitKeepsTheMessage) {
    const QString root = openWithStagedChange();
    showScreen();
    sandbox_.git(root, {"reset", "-q"});  // the screen has not seen it yet
    typeMessage("mensaje");
    bar().commit();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    EXPECT_EQ(model().error()->message,
              "No hay cambios preparados. Selecciona los archivos que quieres incluir.");
    EXPECT_EQ(view_->message(), "mensaje");
    EXPECT_EQ(announcedCommits(), 0);
}

TEST_F(CommitBarTest, LeavingTheScreenWhileACommitRunsTouchesNothingOfIt) {
    const QString root = openWithStagedChange();
    showScreen();
    typeMessage("hecho");
    sandbox_.hold("commit.create");
    bar().commit();
    ASSERT_TRUE(waitUntil([&] { return sent("commit.create").size() == 1; }));
    view_.reset();  // the user goes to another screen
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%s"}), "hecho\n");
    EXPECT_EQ(announcedCommits(), 1);

    showScreen();
    EXPECT_EQ(view_->message(), "");
    EXPECT_EQ(bar().commitButton()->text(), "Commit (0)");
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// What the bar says of files that go in only in part: one named, several counted, none when
// every included file goes in whole.
TEST(PartialCommit, TheBarSaysWhenOnlyPartOfAFileGoesIn) {
    using K = ChangeKind;
    const struct {
        const char* what;
        QList<FileChange> files;
        std::optional<QString> said;
    } cases[] = {
        {"nothing changed", {}, std::nullopt},
        {"whole files",
         {changeOf("a.txt", K::Modified, std::nullopt), changeOf("b.txt", std::nullopt, K::Added)},
         std::nullopt},
        {"one in part",
         {changeOf("docs/a.txt", K::Modified, K::Modified),
          changeOf("b.txt", K::Modified, std::nullopt)},
         QString("Solo parte de «docs/a.txt» entra en el commit. Pulsa su casilla para incluir el "
                 "resto.")},
        // A conflicted file is not in part: it is not in at all until resolved.
        {"a conflicted file", {changeOf("c.txt", K::Modified, K::Modified, true)}, std::nullopt},
        {"a new file edited again",
         {changeOf("n.txt", K::Added, K::Modified)},
         QString("Solo parte de «n.txt» entra en el commit. Pulsa su casilla para incluir el "
                 "resto.")},
        {"two in part",
         {changeOf("a.txt", K::Modified, K::Modified), changeOf("b.txt", K::Added, K::Deleted)},
         QString("Solo parte de 2 archivos entra en el commit. Pulsa sus casillas para incluir el "
                 "resto.")},
        // A name's direction marks show as written instead of turning the sentence round.
        {"a name with a direction mark",
         {changeOf(QString::fromUtf8("\u202Etxt.a"), K::Modified, K::Modified)},
         QString("Solo parte de «[U+202E]txt.a» entra en el commit. Pulsa su casilla para incluir "
                 "el resto.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RepoStatus status;
        status.files = c.files;
        EXPECT_EQ(partialCommitText(status), c.said);
    }
    EXPECT_EQ(partialCommitText(std::nullopt), std::nullopt);
}

// A file included and then edited again: the bar says the rest stays out, to the eye and with
// the commit button for a screen reader; its box takes the rest in and the note goes.
TEST_F(CommitBarTest, AFileEditedAfterItWasIncludedIsSaidToGoInOnlyInPart) {
    const QString root = openWithStagedChange();
    showScreen();
    EXPECT_FALSE(bar().partialNote()->isVisibleTo(view_.get()));
    EXPECT_EQ(bar().commitButton()->accessibleDescription(), "");

    sandbox_.writeFile(root + "/a.txt", "a3\n");
    runTask(model().refresh());
    const QString said =
        "Solo parte de «a.txt» entra en el commit. Pulsa su casilla para incluir el resto.";
    EXPECT_TRUE(bar().partialNote()->isVisibleTo(view_.get()));
    EXPECT_EQ(bar().partialNote()->text(), said);
    EXPECT_EQ(bar().partialNote()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar().commitButton()->accessibleDescription(), said);
    view_->setSelection({"a.txt"});
    ASSERT_TRUE(waitUntil([&] { return view_->diff().has_value(); }));
    testing::settle(std::chrono::milliseconds(50));
    testing::saveScreenshot(view_.get(), "changes-partial-commit");

    clickCheckbox("a.txt");
    ASSERT_TRUE(waitUntil([&] { return sent("changes.stage").size() == 1 && !model().working(); }));
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), "M  a.txt\n");
    EXPECT_FALSE(bar().partialNote()->isVisibleTo(view_.get()));
    EXPECT_EQ(bar().commitButton()->accessibleDescription(), "");
}

// From a focused file row, Tab, Tab and a message with spaces: the message gets every word, and
// what goes into the commit stays as it was; no menu opens on the way.
TEST_F(CommitBarTest, TabTabAndTypingWritesTheMessageAndIncludesNothingElse) {
    const QString root =
        sandbox_.makeRepository("dos", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    sandbox_.writeFile(root + "/c.txt", "c2\n");
    sandbox_.git(root, {"add", "a.txt", "b.txt"});
    startModel();
    open(root);
    showScreen();
    QApplication::setActiveWindow(view_.get());
    QAbstractItemView* list = view_->fileList();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(rowOf("a.txt"));
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus() && view_->diff().has_value(); }));
    const QString before = sandbox_.git(root, {"status", "--porcelain"});
    ASSERT_EQ(before, "M  a.txt\nM  b.txt\n M c.txt\n");

    // A menu that opens would hold the keys; it is closed at once and counted.
    int menus = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++menus;
            popup->close();
        }
    });
    closer.start(10);
    QStringList stops;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->accessibleName();
    }
    EXPECT_EQ(stops, QStringList({"Diferencia", "Mensaje del commit"}));
    const QString typed = "Arregla la portada y el pie de la web";
    for (const QChar key : typed) {
        QTest::keyClicks(QApplication::focusWidget(), QString(key));
        QApplication::processEvents();
    }
    testing::settle(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(view_->message(), typed);
    EXPECT_TRUE(sent("changes.stage").isEmpty());
    EXPECT_TRUE(sent("changes.unstage").isEmpty());
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), before);
    EXPECT_EQ(bar().commitButton()->text(), "Commit (2)");

    // The menu of actions on every file sits over the list, after the filter: Shift+Tab from
    // the list reaches it.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "fileActions");
    EXPECT_LT(bar().fileActions()->mapTo(view_.get(), QPoint()).y(),
              list->mapTo(view_.get(), QPoint()).y());
}

}  // namespace
}  // namespace lumvane::app
