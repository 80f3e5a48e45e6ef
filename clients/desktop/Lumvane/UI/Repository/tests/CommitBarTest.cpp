// The commit bar: committing with the box and Ctrl+Return against the real engine, when its
// controls are enabled, the AI's proposal from the engine's fake chat service, a failed commit,
// and leaving the screen while a commit runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Look/IconMenu.h"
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
