// The publish sheet offscreen over the real engine and the fake GitHub, the engine holding an
// account of its own (no keyring here): the summary, publishing to a bare repository, the
// routing of failures, the blockers, and the sign-in with no Secret Service.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/HomeView.h"
#include "Lumvane/UI/Settings/AccountsSettings.h"
#include "Lumvane/UI/Settings/GitHubConnect.h"
#include "Lumvane/UI/Settings/PublishSheet.h"
#include "Lumvane/UI/Settings/tests/GitHubFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// The usual order in these tests is startWith for the engine and its scenario, engineAccount where
// one is signed in, a repository opened in the model, and the sheet last, because the sheet
// publishes whichever repository the model has open.
class Publishing : public GitHubTest {
  protected:
    // The sheet is handed over to showSheet and the tests keep a plain reference. They still read
    // isVisible() and result() after it closes, so closing must not delete it.
    PublishSheet& showPublish() {
        return showSheet(std::make_unique<PublishSheet>(ViewEnvironment{model(), services()}));
    }
    // setText replaces the whole content and emits textChanged but not textEdited, so a sheet that
    // listened to textEdited alone would not notice this typing.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->setText(text);
    }
    // The sheet in this state with every request answered.
    static bool reaches(PublishSheet& sheet, PublishSheet::State state) {
        return waitUntil([&] { return sheet.state() == state; });
    }
};

TEST_F(Publishing, TheSummarySaysWhereAndForWhomAsTheFieldsChange) {
    // publishSummary is a free function, so these cases need no engine or sheet. An empty name
    // becomes "…", while an empty user leaves nothing between the slashes, as in
    // "github.com//demo".
    const struct {
        QString user, name;
        bool isPrivate;
        QString summary;
    } pure[] = {
        {"ana", "demo", true,
         "Se creará github.com/ana/demo (solo lo verás tú) y se subirá la "
         "rama actual."},
        {"ana", "demo", false,
         "Se creará github.com/ana/demo (público) y se subirá la rama "
         "actual."},
        {"ana", "", true,
         "Se creará github.com/ana/… (solo lo verás tú) y se subirá la rama "
         "actual."},
        {"", "demo", false, "Se creará github.com//demo (público) y se subirá la rama actual."},
    };
    for (const auto& row : pure)
        EXPECT_EQ(publishSummary(row.user, row.name, row.isPrivate), row.summary)
            << row.user.toStdString() << "/" << row.name.toStdString();

    // The scenario ties the token "tok" to the user "ana", the name expected in the sheet's
    // summaries below.
    startWith(Json{{"tokens", {{"tok", "ana"}}}});
    engineAccount();
    openAndRead(sandbox_.makeRepository("mi-app", {{"a.txt", "a\n"}}));
    PublishSheet& sheet = showPublish();
    ASSERT_TRUE(reaches(sheet, PublishSheet::State::Form));
    auto* name = part<QLineEdit>(&sheet, "publishName");
    auto* isPrivate = part<QCheckBox>(&sheet, "publishPrivate");
    auto* confirm = part<QPushButton>(&sheet, "publishConfirm");
    EXPECT_EQ(name->text(), "mi-app") << "the suggested name";
    EXPECT_TRUE(isPrivate->isChecked()) << "a new sheet proposes a private repository";
    EXPECT_EQ(sheet.width(), 480);
    testing::saveScreenshot(&sheet, "publish-form");

    // A name of nothing but whitespace disables the button, yet the summary repeats it untrimmed;
    // "…" stands in for a truly empty field. "  demo " can be published although its spaces still
    // show here.
    const struct {
        QString typed;
        bool isPrivate;
        QString shown;
        bool canPublish;
    } rows[] = {
        {"", true, "…", false},       {"   ", true, "   ", false},
        {"\t", false, "\t", false},   {"  demo ", false, "  demo ", true},
        {"demo", true, "demo", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        type(name, row.typed);
        isPrivate->setChecked(row.isPrivate);
        EXPECT_EQ(shownText(&sheet, "publishSummary"),
                  "Se creará github.com/ana/" + row.shown + " " +
                      (row.isPrivate ? "(solo lo verás tú)" : "(público)") +
                      " y se subirá la rama actual.");
        EXPECT_EQ(confirm->isEnabled(), row.canPublish);
    }

    // A typed name survives a reload; an empty field takes the suggestion again.
    type(name, "propio");
    // Counted before load(), so the wait below is for one answer more than those already asked
    // for. The field says "propio" before the reload too, so waiting for that text would pass at
    // once and prove nothing.
    const qsizetype loads = sent("remote.publishInfo").size();
    sheet.load();
    ASSERT_TRUE(answered("remote.publishInfo", loads + 1));
    synced();
    EXPECT_EQ(name->text(), "propio");
    type(name, "");
    sheet.load();
    // Here the text itself can be awaited: the field starts empty, so "mi-app" can come only from
    // the new load.
    ASSERT_TRUE(waitUntil([&] { return name->text() == "mi-app"; }));

    // Larger text must not widen the sheet: after the events are handled and the size is computed
    // again, the width is still 480.
    TextScale::shared().setFactor(1.5);
    QCoreApplication::processEvents();
    sheet.adjustSize();
    EXPECT_EQ(sheet.width(), 480);
    testing::saveScreenshot(&sheet, "publish-form-factor-1.5");

    // Not publishing, Escape closes the sheet.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(Publishing, ARefusedNameStandsUnderTheFieldAndTheRetryPublishes) {
    // "ana/uno" already exists on the fake GitHub and the repository below is called "uno", so
    // confirming the suggested name unchanged is enough to be refused.
    startWith(Json{{"tokens", {{"tok", "ana"}}}, {"existing", {"ana/uno"}}});
    engineAccount();
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    openAndRead(root);
    HomeView& home = show(std::make_unique<HomeView>(model(), services()));
    ASSERT_TRUE(visible(&home, "publishButton"));
    PublishSheet& sheet = showPublish();
    ASSERT_TRUE(reaches(sheet, PublishSheet::State::Form));

    part<QPushButton>(&sheet, "publishConfirm")->click();
    // publishing() is already true when click() returns. Without that, the wait on the next line
    // could end before the attempt had begun.
    EXPECT_TRUE(sheet.publishing());
    ASSERT_TRUE(waitUntil([&] { return !sheet.publishing(); }));
    EXPECT_EQ(shownText(&sheet, "publishNameError"), "Ya tienes un repo con ese nombre en GitHub.");
    EXPECT_EQ(shownText(&sheet, "publishError"), "");
    EXPECT_TRUE(sheet.isVisible());
    // A refused name belongs to the field, so the model carries no error and the window has no
    // alert to show.
    EXPECT_FALSE(model().error());

    // The whitespace around both texts is there to be trimmed: the request checked below carries
    // "demo" and "Mi repo".
    type(part<QLineEdit>(&sheet, "publishName"), "  demo\t");
    type(part<QLineEdit>(&sheet, "publishDescription"), " Mi repo ");
    part<QCheckBox>(&sheet, "publishPrivate")->setChecked(false);
    // Return is the default action.
    QTest::keyClick(part<QLineEdit>(&sheet, "publishName"), Qt::Key_Return);
    ASSERT_TRUE(sheet.publishing());
    EXPECT_EQ(shownText(&sheet, "publishNameError"), "") << "cleared at the new attempt";
    ASSERT_TRUE(reaches(sheet, PublishSheet::State::Published));
    // last() picks the retry, since the refused attempt sent a request as well. The parameters are
    // compared as a whole, so an extra or missing key fails too.
    EXPECT_EQ(sent("remote.publish").last().params(),
              Json({{"repositoryId", model().repo()->id.toStdString()},
                    {"name", "demo"},
                    {"description", "Mi repo"},
                    {"private", false}}));
    // The host is github.example here, whereas the summary names github.com, so this line cannot
    // be a reworded summary.
    EXPECT_EQ(shownText(&sheet, "publishDone"), "Publicado en github.example/ana/demo");
    EXPECT_FALSE(visible(&sheet, "publishForm"));
    testing::saveScreenshot(&sheet, "publish-published");
    const QString bare = QString::fromStdString(github_->bare("ana", "demo").string());
    // Compares commits in the two repositories, so the push must really have arrived in the bare
    // one. Git ends each hash with a newline, hence trimmed().
    EXPECT_EQ(sandbox_.git(bare, {"rev-parse", "main"}).trimmed(),
              sandbox_.git(root, {"rev-parse", "HEAD"}).trimmed());

    part<QPushButton>(&sheet, "publishOpen")->click();
    EXPECT_EQ(recorded_.opened, QList<QUrl>{QUrl("https://github.example/ana/demo")});
    ASSERT_EQ(model().remotes().size(), 1);
    EXPECT_EQ(model().remotes().first().name, "origin");
    // Looks through the buttons afresh at each poll, so one that the home view creates or replaces
    // meanwhile is still found.
    const auto pushShown = [&] {
        for (QPushButton* candidate : home.findChildren<QPushButton*>())
            if (candidate->isVisibleTo(&home) && candidate->text() == "Enviar cambios (Push)")
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(pushShown)) << "the publish button gave way to Push";
    EXPECT_FALSE(visible(&home, "publishButton"));

    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "«Listo» is the default action";
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(Publishing, FailuresGoUnderTheNameUnderTheSummaryOrToTheWindowsAlert) {
    // The fake GitHub holds the creation until this file exists, which gives the Escape row a
    // steady moment in which to check the sheet while it publishes.
    const QString gate = sandbox_.root() + "/gate";
    // "*" stands for any non-empty text or kind. An empty alertKind means the sheet stays open and
    // shows the failure itself; otherwise it closes and the failure is in the model's error.
    const struct {
        const char* what;
        Json scenario;
        bool escape;  // pressed while GitHub holds the creation
        QString nameError, error;
        QString alertKind;  // the sheet closed and the window shows the failure
    } rows[] = {
        {"an existing name", Json{{"existing", {"ana/repo-0"}}}, false,
         "Ya tienes un repo con ese nombre en GitHub.", "", ""},
        {"GitHub refusing the account",
         Json{{"routes",
               {{"POST /api/user/repos",
                 {lumvane::testing::FakeGithub::answer(401, {{"message", "Bad credentials"}})}}}}},
         false, "", "*", ""},
        {"Escape while GitHub creates it",
         Json{{"routes", {{"POST /api/user/repos", {{{"gate", gate.toStdString()}}}}}}}, true, "",
         "", "CANCELLED"},
        {"a push to nowhere after the remote was added",
         Json{{"clone_base", "https://127.0.0.1:9/"}}, false, "", "", "*"},
    };
    // Numbers the repositories, so that each row publishes a new name. The first row lists
    // "ana/repo-0" as existing and therefore has to stay first in the table.
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Json scenario = row.scenario;
        scenario["tokens"] = {{"tok", "ana"}};
        startWith(scenario);
        engineAccount();
        openAndRead(
            sandbox_.makeRepository("repo-" + QString::number(index++), {{"a.txt", "a\n"}}));
        PublishSheet& sheet = showPublish();
        ASSERT_TRUE(reaches(sheet, PublishSheet::State::Form));
        part<QPushButton>(&sheet, "publishConfirm")->click();
        if (row.escape) {
            // Escape must come once the creation has reached GitHub; pressed sooner, it would test
            // another case.
            ASSERT_TRUE(waitUntil(
                [&] { return !github_->requests_to("POST", "/api/user/repos").empty(); }));
            // The progress carries the operation's id, which the cancel request has to name, so it
            // must be there before it is read.
            ASSERT_TRUE(waitUntil([&] { return model().progress().has_value(); }));
            const QString opId = model().progress()->opId;
            QTest::keyClick(&sheet, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !sent("operation.cancel").isEmpty(); }));
            EXPECT_EQ(sent("operation.cancel").first().params(),
                      Json({{"operationId", opId.toStdString()}}));
            EXPECT_TRUE(sheet.isVisible()) << "Escape while publishing keeps the sheet";
            // close() goes through the same close event as the window's button, so the sheet has
            // to refuse it there as well as in its key handling.
            sheet.close();
            EXPECT_TRUE(sheet.isVisible()) << "so does the window's close button";
            EXPECT_TRUE(sheet.publishing());
            EXPECT_TRUE(visible(&sheet, "publishProgress"));
            EXPECT_FALSE(part<QPushButton>(&sheet, "publishConfirm")->isEnabled());
            // Lets the held creation finish. The operation then ends as CANCELLED with the remote
            // already added, as the end of the loop checks.
            sandbox_.writeFile(gate, "");
        }
        ASSERT_TRUE(waitUntil([&] { return !sheet.publishing(); }));
        EXPECT_EQ(shownText(&sheet, "publishNameError"), row.nameError);
        if (row.error == "*") {
            EXPECT_FALSE(shownText(&sheet, "publishError").isEmpty());
        } else {
            EXPECT_EQ(shownText(&sheet, "publishError"), row.error);
        }
        // The sheet and the alert exclude each other: a failure is shown in exactly one of the two
        // places.
        EXPECT_EQ(sheet.isVisible(), row.alertKind.isEmpty());
        if (row.alertKind.isEmpty()) {
            EXPECT_FALSE(model().error());
        } else {
            ASSERT_TRUE(model().error());
            if (row.alertKind != "*") {
                EXPECT_EQ(model().error()->kind, row.alertKind);
            }
            EXPECT_FALSE(model().remotes().isEmpty()) << "the remote was added";
        }
    }
}

TEST_F(Publishing, BlockersAndAnUnreadableRepositoryEachOfferAWayOut) {
    // No account is given to the engine, which is what leads the otherwise publishable "bien" to
    // NoAccount. The others are stopped by a remote already there, a branch with no commits and a
    // detached HEAD.
    startWith();
    const QString withRemote = sandbox_.makeRepository("con-remoto", {{"a.txt", "a\n"}});
    sandbox_.git(withRemote, {"remote", "add", "origin", bare("destino")});
    const QString empty = sandbox_.folder("vacio");
    sandbox_.git(empty, {"init", "-q", "-b", "main"});
    const QString detached = sandbox_.makeRepository("suelto", {{"a.txt", "a\n"}});
    sandbox_.git(detached, {"checkout", "-q", "--detach"});
    const QString fine = sandbox_.makeRepository("bien", {{"a.txt", "a\n"}});
    const QString gone = sandbox_.makeRepository("borrado", {{"a.txt", "a\n"}});
    // A row deletes its folder, so closing by button and closing by Escape each need a repository
    // of their own.
    const QString goneToo = sandbox_.makeRepository("borrado-2", {{"a.txt", "a\n"}});

    // A repository that cannot be read leaves the sheet in Loading with its spinner, and it must
    // still close both ways. The button says "Cancelar" only where the sheet offers to connect an
    // account.
    const struct {
        QString root;
        bool removed;
        PublishSheet::State state;
        QString closeTitle;
        bool escape;
    } rows[] = {
        {withRemote, false, PublishSheet::State::Blocked, "Cerrar", false},
        {empty, false, PublishSheet::State::Blocked, "Cerrar", true},
        {detached, false, PublishSheet::State::Blocked, "Cerrar", false},
        {fine, false, PublishSheet::State::NoAccount, "Cancelar", true},
        {gone, true, PublishSheet::State::Loading, "Cerrar", false},
        {goneToo, true, PublishSheet::State::Loading, "Cerrar", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.root.toStdString());
        // Opened while the folder still exists; a removed row loses it afterwards, so it is the
        // sheet's own request that fails.
        open(row.root);
        std::optional<PublishInfo> expected = runTask(model().publishInfo());
        if (row.removed) {
            QDir(row.root).removeRecursively();
            expected = runTask(model().publishInfo());
            EXPECT_FALSE(expected) << "the engine cannot read it";
        } else {
            ASSERT_TRUE(expected);
            // Holds for "bien" too: the engine reports the lacking account as a blocker, and the
            // sheet turns that one into NoAccount instead of Blocked.
            ASSERT_TRUE(expected->blocker);
        }
        // Taken after the direct publishInfo() calls above, which would otherwise be counted as
        // the sheet's own request.
        const qsizetype loads = sent("remote.publishInfo").size();
        PublishSheet& sheet = showPublish();
        ASSERT_TRUE(answered("remote.publishInfo", loads + 1));
        synced();
        // For a removed repository this state proves something only because the answer was awaited
        // first: a sheet still waiting for it would be in Loading as well.
        ASSERT_TRUE(waitUntil([&] { return sheet.state() == row.state; }));
        if (row.state == PublishSheet::State::Blocked) {
            // The sheet shows the engine's message word for word.
            EXPECT_EQ(shownText(&sheet, "publishBlocker"), *expected->message);
        }
        EXPECT_EQ(visible(&sheet, "publishSpinner"), row.removed);
        EXPECT_EQ(row.state == PublishSheet::State::NoAccount, sheet.connectControls() != nullptr);
        EXPECT_FALSE(visible(&sheet, "publishForm"));
        QPushButton* close = button(&sheet, "closeButton");
        ASSERT_TRUE(close);
        EXPECT_EQ(close->text(), row.closeTitle);
        if (row.escape) {
            QTest::keyClick(&sheet, Qt::Key_Escape);
        } else {
            close->click();
        }
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST_F(Publishing, WithoutASecretServiceATokenIsNotKeptAndThePaneStaysNotConnected) {
    // The bus address names a socket that the test never creates. It is set before startWith so
    // that the engine starts with it.
    sandbox_.setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                            ("unix:path=" + sandbox_.root() + "/no-bus").toUtf8());
    // GitHub accepts "tok", so the failure below comes from storing the account and not from
    // verifying the token.
    startWith(Json{{"tokens", {{"tok", "ana"}}}});
    AccountsSettings& pane = show(std::make_unique<AccountsSettings>(model(), services()));
    part<QPushButton>(&pane, "githubUseToken")->click();
    part<QLineEdit>(&pane, "githubToken")->setText("tok");
    part<QPushButton>(&pane, "githubVerify")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.connectControls()->checking(); }));
    EXPECT_EQ(shownText(&pane, "githubError"),
              "No se pudo guardar la cuenta en el llavero del sistema.");
    EXPECT_FALSE(visible(&pane, "githubConnected"));
    // An accepted token that could not be stored must not count as a connection, in the model as
    // in the pane.
    EXPECT_EQ(model().githubUser(), std::nullopt);
    EXPECT_EQ(part<QLineEdit>(&pane, "githubToken")->text(), "tok") << "kept for another try";
}

}  // namespace
}  // namespace lumvane::app
