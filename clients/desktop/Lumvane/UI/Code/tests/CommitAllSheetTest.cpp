// The commit-all sheet opened from the changes column: committing everything with real git
// under the trimmed message and Ctrl+Return, a commit the engine refuses, the AI's proposal
// from the engine's fake chat service (one step to take back), when its buttons act, and
// closing it while a commit runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "ChangesColumnFixture.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Parts/ReplacedText.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// The tests act through the sheet's own widgets or the model, then check the result from several
// sides: the sheet and column, the requests logged by the sandbox, and git run directly in the
// repository.
class SheetTest : public ColumnTest {
  protected:
    // A repository with a modified file and a new one, open in the model; its root.
    QString openWithChanges() {
        // The repository is made with a.txt in it, so the two writes that follow leave one tracked
        // file modified and one untracked, which is the count of 2 that the sheet shows. Both are
        // on disk before the model opens the folder, so its first read already finds them.
        const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
        sandbox_.writeFile(root + "/a.txt", "a2\n");
        sandbox_.writeFile(root + "/nota.txt", "nota\n");
        startModel();
        openAndRead(root);
        return root;
    }

    // A running total for the model, not the last announcement, so a commit announced twice would
    // show up as 2. Tests that make two commits therefore expect 1 and then 2.
    qsizetype announcedCommits() { return model().announcer().texts().count("Commit creado"); }

    // The paths in the index that differ from HEAD.
    QString staged(const QString& root) {
        // Git prints one path per line with a final line break, so both files staged reads as
        // "a.txt\nnota.txt\n". The untracked nota.txt appears here once it has been added to the
        // index.
        return sandbox_.git(root, {"diff", "--cached", "--name-only"});
    }
};

TEST_F(SheetTest, CtrlReturnCommitsEverythingUnderTheTrimmedMessage) {
    const QString root = openWithChanges();
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->countLabel()->text(),
              "Se incluyen todos los cambios (2 archivo(s)). Para elegir cuáles, usa la pantalla "
              "Cambios.");
    // Starts at -1 so that a sheet that never finished can be told from one that finished before
    // anything was announced, which would leave 0.
    qsizetype announcedWhenClosed = -1;
    QObject::connect(sheet, &QDialog::finished, [&] { announcedWhenClosed = announcedCommits(); });

    sheet->messageField()->setFocus();
    sheet->setMessage("\n  Arreglo  \n");
    QTest::keyClick(sheet->messageField(), Qt::Key_Return, Qt::ControlModifier);
    // Both conditions are needed: the sheet being gone does not by itself say that the model has
    // finished its action, and the checks below read the log, the header and the repository.
    ASSERT_TRUE(waitUntil([&] { return !column().showCommit() && !model().working(); }));

    // The output is trimmed because git ends it with a line break. That would also hide blanks
    // around the message, so the exact text is checked in the request's own parameter below.
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%B"}).trimmed(), "Arreglo");
    ASSERT_EQ(sent("commit.create").size(), 1);
    EXPECT_EQ(sent("commit.create").first().params().value("message", ""), "Arreglo");
    // Empty output also covers untracked files, so nota.txt went into the commit along with the
    // modified a.txt.
    EXPECT_TRUE(sandbox_.git(root, {"status", "--porcelain"}).isEmpty());
    EXPECT_EQ(announcedCommits(), 1);
    // The announcement came before the sheet closed.
    EXPECT_EQ(announcedWhenClosed, 1);
    EXPECT_EQ(column().header()->text(), "Cambios (0)");
    EXPECT_FALSE(model().error());
}

TEST_F(SheetTest, ARefusedCommitKeepsTheSheetTheMessageAndTheStagedFiles) {
    const QString root = openWithChanges();
    // No identity anywhere.
    sandbox_.writeFile(sandbox_.home() + "/.gitconfig", "[commit]\n\tgpgsign = false\n");
    // The configuration just written replaces the sandbox's own and keeps signing off, so the
    // missing identity is what the commit fails on.
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->setMessage("Mensaje");
    QTest::mouseClick(sheet->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    EXPECT_EQ(errorText(), "Configura tu nombre y correo de Git en Ajustes antes de hacer commit.");
    // The request did go out, so the refusal is the engine's answer and not a check made by the
    // sheet beforehand.
    EXPECT_EQ(sent("commit.create").size(), 1);
    ASSERT_TRUE(column().showCommit());
    // The same object as before, not a new sheet opened with the old text.
    EXPECT_EQ(column().commitSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->message(), "Mensaje");
    // Staging is a separate step that ran before the commit, and the refusal does not undo it.
    EXPECT_EQ(staged(root), "a.txt\nnota.txt\n");
    EXPECT_EQ(announcedCommits(), 0);
    // The model's state is back: the user can fix the identity and try again.
    EXPECT_TRUE(sheet->commitButton()->isEnabled());
}

// Staging and committing are two requests, and an error from the first does not keep the second
// from being sent. Git creates index.lock before it writes the index, so a file already there with
// that name makes the write fail.
TEST_F(SheetTest, AFailedStagingStillTriesTheCommit) {
    const QString root = openWithChanges();
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Another program holds the index: staging fails, and so does the commit after it.
    sandbox_.writeFile(root + "/.git/index.lock", "");
    sheet->setMessage("Todo");
    QTest::mouseClick(sheet->commitButton(), Qt::LeftButton);
    // Waiting for the commit request itself is what proves the point of the test. The wait after
    // it lets the sheet and the model settle before their state is read.
    ASSERT_TRUE(waitUntil([&] { return sent("commit.create").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy() && !model().working(); }));
    ASSERT_EQ(sent("changes.stage").size(), 1);
    // The answer is looked up by the id of the staging request, so the error found is the
    // staging's own and not the one from the commit that followed.
    const auto staging = sandbox_.log().answerTo(sent("changes.stage").first().id());
    ASSERT_TRUE(staging);
    EXPECT_TRUE(staging->contains("error"));
    EXPECT_TRUE(model().error());
    EXPECT_TRUE(column().showCommit());
    EXPECT_EQ(sheet->message(), "Todo");
    EXPECT_EQ(announcedCommits(), 0);
}

TEST_F(SheetTest, TheAiProposalReplacesATypedMessageAndLeavesEverythingStaged) {
    const QString root = openWithChanges();
    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    // Two sides have to know about the AI: the engine needs the address of the service, and the
    // model's flag on the next line is what enables the suggest button.
    ASSERT_TRUE(configureAi(chat.base_url()));
    access().setAiConfigured(true);
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->messageField()->setFocus();
    QTest::keyClicks(sheet->messageField(), "mi mensaje");
    EXPECT_EQ(sheet->suggestButton()->toolTip(),
              "Envía los cambios al servicio de IA configurado para proponer un mensaje");
    ASSERT_TRUE(sheet->suggestButton()->isEnabled());
    QTest::mouseClick(sheet->suggestButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy() && !model().working(); }));
    EXPECT_EQ(sheet->message(), "Respuesta del servicio.");
    // Asking for a proposal stages the changes as well, with a single request, even though no
    // commit has been asked for.
    EXPECT_EQ(sent("changes.stage").size(), 1);
    EXPECT_EQ(sent("ai.commitMessage").size(), 1);
    EXPECT_FALSE(model().error());
    // The count still holds every file after the staging and its refresh.
    EXPECT_TRUE(sheet->countLabel()->text().contains("(2 archivo(s))"));
    // What was typed is one step back, and the sheet says so.
    ReplacedNotice* notice = sheet->replacedNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(sheet));
    EXPECT_EQ(notice->label()->text(), "La propuesta de la IA ha reemplazado tu mensaje.");
    // The sheet grows to hold the note once its layout has run.
    ASSERT_TRUE(waitUntil(
        [&] { return notice->mapTo(sheet, QPoint(0, notice->height())).y() <= sheet->height(); }));
    testing::saveScreenshot(sheet, "code-commit-ai-replaced");
    // The notice's button and the keyboard work on the same undo history: the button steps back to
    // the typed text, Ctrl+Shift+Z brings the proposal back and Ctrl+Z removes it again.
    QTest::mouseClick(notice->undoButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->message(), "mi mensaje");
    EXPECT_FALSE(notice->isVisibleTo(sheet));
    QTest::keyClick(sheet->messageField(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet->message(), "Respuesta del servicio.") << "and forward again";
    QTest::keyClick(sheet->messageField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(sheet->message(), "mi mensaje");

    // Cancelling closes the sheet without a commit and without taking the files out of the index.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(column().showCommit());
    EXPECT_EQ(staged(root), "a.txt\nnota.txt\n");
    EXPECT_TRUE(sent("commit.create").isEmpty());
}

TEST_F(SheetTest, ButtonsActOnlyWhenTheyCan) {
    startModel();
    // The model's state is set by hand here, with no repository read, so each condition behind the
    // buttons can be switched on its own.
    access().setRepo(RepoInfo{"r1", "uno", sandbox_.folder("uno")});
    access().setStatus(statusWith("0123456789abcdef0123456789abcdef01234567",
                                  {changeOf("a.txt", {}, ChangeKind::Modified)}));
    access().setClaudeEnabled(true);
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);

    // The first four fields are the input and the last two the expected buttons. Committing needs
    // a message that is not blank, no running action and no working chat. Suggesting needs the AI
    // set up and no running action, whatever the message or the chat: "a chat works" gives commit
    // false and suggest true.
    struct Case {
        const char* what;
        QString message;
        bool ai;
        bool working;
        bool claude;
        bool commit;
        bool suggest;
    };
    const QList<Case> cases = {
        {"an empty message", "", true, false, false, false, true},
        {"only spaces and line breaks", " \n\t \n ", true, false, false, false, true},
        {"a message", "\n  Arreglo \n", true, false, false, true, true},
        {"AI not set up", "m", false, false, false, true, false},
        {"a chat works", "m", true, false, true, false, true},
        {"an action runs", "m", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass sets all four inputs again, so no case depends on what the one before it left.
        sheet->setMessage(c.message);
        access().setAiConfigured(c.ai);
        access().setWorking(c.working);
        // The chat is filed under "r1", the id of the repository opened above.
        model().claude().insertForTesting("chat-1", "r1", c.claude);
        EXPECT_EQ(sheet->commitButton()->isEnabled(), c.commit);
        EXPECT_EQ(sheet->suggestButton()->isEnabled(), c.suggest);
        EXPECT_EQ(sheet->suggestButton()->toolTip(),
                  c.ai ? "Envía los cambios al servicio de IA configurado para proponer un mensaje"
                       : "Configura la IA en Ajustes › IA");
        EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    }
    EXPECT_EQ(CommitAllSheet::committedMessage("\n  Arreglo  \n"), "Arreglo");
    EXPECT_EQ(sheet->commitButton()->objectName(), "codeCommitConfirm");
    EXPECT_EQ(sheet->messageField()->objectName(), "codeCommitMessage");
    EXPECT_EQ(sheet->messageField()->placeholderText(), "Mensaje del commit…");

    // The count follows the status.
    access().setStatus(statusWith(std::nullopt, {}));
    EXPECT_EQ(sheet->countLabel()->text(),
              "Se incluyen todos los cambios (0 archivo(s)). Para elegir cuáles, usa la pantalla "
              "Cambios.");
    // Nothing was sent from here.
    EXPECT_TRUE(sent("changes.stage").isEmpty());

    // The field grows from three lines to eight.
    sheet->setMessage("una");
    // The line count is held between 3 and 8: one line of text still shows 3, five show 5 and ten
    // show 8.
    EXPECT_EQ(sheet->messageField()->shownLines(), 3);
    const int three = sheet->messageField()->height();
    sheet->setMessage("1\n2\n3\n4\n5");
    EXPECT_EQ(sheet->messageField()->shownLines(), 5);
    EXPECT_GT(sheet->messageField()->height(), three);
    sheet->setMessage("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(sheet->messageField()->shownLines(), 8);
}

TEST_F(SheetTest, ClosingTheSheetWhileItsCommitRunsTouchesNothingOfIt) {
    const QString root = openWithChanges();
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->setMessage("hecho");
    // Holding the staging stops the commit halfway, with its request logged but the action not
    // finished, so the sheet can be closed in between.
    sandbox_.hold("changes.stage");
    QTest::mouseClick(sheet->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("changes.stage").size() == 1; }));
    // A QPointer turns null when its object is destroyed, so it can be asked about the sheet after
    // the raw pointer has stopped being valid.
    QPointer<CommitAllSheet> watched(sheet);
    sheet->close();  // the window manager closes it
    ASSERT_TRUE(waitUntil([&] {
        // Qt delivers deferred deletions at certain points of the event loop, so they are pushed
        // through here. The sheet has to be really gone before the hold is released, or the rest
        // of the commit would still find it alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    // The message outlives the sheet: the commit is made with it although the field it was typed
    // in no longer exists.
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%s"}), "hecho\n");
    EXPECT_EQ(announcedCommits(), 1);
    EXPECT_FALSE(column().showCommit());

    // The column itself may go too while the commit runs.
    sandbox_.writeFile(root + "/a.txt", "a3\n");
    // The model has to read the new change before the next sheet opens on it.
    runTask(model().refresh());
    CommitAllSheet* next = openSheet();
    ASSERT_TRUE(next);
    next->setMessage("otro");
    // Held one step later than before, at the commit itself, so the two halves of the test cover
    // an interruption at either request.
    sandbox_.hold("commit.create");
    QTest::mouseClick(next->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("commit.create").size() == 2; }));
    // From here on neither the column nor its sheet may be touched, so the remaining checks go
    // through the model, the repository and the announcer, which the model owns.
    column_.reset();
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%s"}), "otro\n");
    EXPECT_EQ(announcedCommits(), 2);
}

// A commit that met a lock another program left is made once the user had the lock removed,
// and the sheet that waited for it closes.
TEST_F(SheetTest, ACommitRunAgainOnceItsLockIsGoneClosesTheSheet) {
    const QString root = openWithChanges();
    showColumn();
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The branch's lock, three minutes old, and a program at work in the folder: staging goes
    // through, the commit meets the lock.
    const QString lock = root + "/.git/refs/heads/main.lock";
    sandbox_.writeFile(lock, "");
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Both times of the file, access in the first entry and modification in the second, are moved
    // back 180 seconds, so the lock looks like one left behind a while ago.
    times[0].tv_sec -= 3 * 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lock).constData(), times, 0), 0);
    QProcess holder;
    holder.setWorkingDirectory(root);
    // The sleep is long enough to outlast the test, and its working directory is the repository.
    // It is killed at the end.
    holder.start("sleep", {"1000"});
    ASSERT_TRUE(holder.waitForStarted());

    sheet->setMessage("Todo");
    QTest::mouseClick(sheet->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("commit.create").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->busy() && !model().working(); }));
    ASSERT_TRUE(model().error() && model().error()->lock) << "the commit met the lock";
    EXPECT_TRUE(column().showCommit());
    // A copy, because clearing the error on the next line destroys the lock description held
    // inside it.
    const BlockingLock found = *model().error()->lock;
    model().setError(std::nullopt);

    // Removing the lock also runs the commit again, with no second click, which is why two commit
    // requests are counted below.
    EXPECT_EQ(runTask(model().removeLock(found)), LockRemovalOutcome::Retried);
    // The first attempt had already ended with an error and left the sheet open, so the success of
    // the repeated one has to reach that sheet and close it.
    EXPECT_TRUE(waitUntil([&] { return !column().showCommit() && !model().working(); }));
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%B"}).trimmed(), "Todo");
    EXPECT_EQ(sent("commit.create").size(), 2);
    holder.kill();
    holder.waitForFinished();
}

}  // namespace
}  // namespace lumvane::app
