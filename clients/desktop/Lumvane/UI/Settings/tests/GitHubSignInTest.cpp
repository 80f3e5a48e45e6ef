// The GitHub connection under a real keyring (each case in its own session) against the real
// engine and the fake GitHub: the device code with its sheet, the personal token, and a
// connection made inside the publish sheet.
#include <QLineEdit>
#include <QPointer>

#include "Lumvane/Keychain.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Settings/AccountsSettings.h"
#include "Lumvane/UI/Settings/GitHubCodeSheet.h"
#include "Lumvane/UI/Settings/GitHubConnect.h"
#include "Lumvane/UI/Settings/PublishSheet.h"
#include "Lumvane/UI/Settings/tests/GitHubFixture.h"

namespace lumvane::app {
namespace {

using lumvane::testing::FakeGithub;
using testing::runTask;
using testing::waitUntil;

// The cases build a fresh fake and model with startWith, show a pane or sheet over them, press its
// real buttons and compare the outcome with the desktop calls in recorded_, the engine's request
// log and the requests the fake received. startWith has to come before anything is shown, because
// it drops the views of the last model and empties recorded_. The request log is not emptied with
// it, so loops over scenarios count from a size taken at the start of each round. Holding a method
// in the sandbox keeps its answer back, which lets a case look at the state in between.
const QString kConnected = QStringLiteral("GitHub: conectado como @ana");

// Answers the request for a code with a page address chosen by the case. The user code differs
// from the WDJB-MJHT that the fake gives by itself, so finding ABCD-EFGH on the clipboard proves
// that this answer was the one used. An interval of 0 asks for no pause between polls.
Json deviceCode(const QString& verificationUri) {
    return FakeGithub::answer(200, {{"device_code", "dev-2"},
                                    {"user_code", "ABCD-EFGH"},
                                    {"verification_uri", verificationUri.toStdString()},
                                    {"expires_in", 900},
                                    {"interval", 0}});
}

class SignIn : public GitHubTest {
  protected:
    // Without an argument the pane gets the recording services. A case passes its own when it has
    // to observe something at the moment a service is called.
    AccountsSettings& showPane(std::optional<PlatformServices> desktop = std::nullopt) {
        return show(std::make_unique<AccountsSettings>(model(), desktop.value_or(services())));
    }
    // Looks the controls up anew on each call, because they are gone while an account is
    // connected: the result is then null. The pane must have been shown with showPane first, as
    // the cast is used unchecked.
    GitHubConnect* controls() {
        return qobject_cast<AccountsSettings*>(shown_.get())->connectControls();
    }
    // Presses "Conectar GitHub" and waits for the engine's answer.
    void pressConnect() {
        part<QPushButton>(controls(), "githubConnect")->click();
        GitHubConnect* connect = controls();
        // The click sets starting() before it returns, so this wait cannot pass before the request
        // has begun.
        ASSERT_TRUE(waitUntil([&] { return !connect->starting(); }));
    }
    // Null counts as not fresh. The token field is read even though its row is hidden, which works
    // because findChild also finds hidden widgets.
    bool fresh(GitHubConnect* connect) {
        return connect && !visible(connect, "githubError") && !visible(connect, "githubTokenRow") &&
               part<QLineEdit>(connect, "githubToken")->text().isEmpty();
    }
};

TEST_F(SignIn, TheDeviceCodeIsCopiedItsPageOpenedAndTheConfirmationConnects) {
    // The token answer names this path as its gate. Creating the file later plays the part of the
    // user confirming on GitHub, so the case decides when the wait ends.
    const QString gate = sandbox_.root() + "/authorised";
    startWith(Json{{"tokens", {{"gho_ana", "ana"}}},
                   {"routes",
                    {{"POST /login/oauth/access_token",
                      {{{"gate", gate.toStdString()},
                        {"status", 200},
                        {"json", {{"access_token", "gho_ana"}, {"token_type", "bearer"}}}}}}}}});
    // The window comes back while the code sheet is still up.
    QPointer<GitHubCodeSheet> sheet;
    bool sheetUpAtFront = false;
    // Only bringToFront is replaced, so copying and opening still go to recorded_. The replacement
    // has to raise the counter itself, and it notes whether the sheet is visible because that
    // order can no longer be seen afterwards.
    PlatformServices desktop = services();
    desktop.bringToFront = [&](QWidget*) {
        ++recorded_.broughtToFront;
        sheetUpAtFront = sheet && sheet->isVisible();
    };
    AccountsSettings& pane = showPane(desktop);
    EXPECT_TRUE(visibleLabel(&pane, "Cuentas"));
    EXPECT_TRUE(visibleLabel(
        &pane,
        "Conecta tu cuenta de GitHub para publicar repositorios nuevos y subir cambios sin "
        "configurar credenciales. Lumvane solo la usa en tus propios repos de github.com; "
        "tu terminal y el resto de remotos no cambian."));
    EXPECT_FALSE(visible(&pane, "githubConnected"));
    ASSERT_TRUE(fresh(controls()));
    testing::saveScreenshot(&pane, "accounts-not-connected");

    // While the engine is asked for a code, the button turns and takes no second press.
    sandbox_.hold("accounts.githubDeviceStart");
    auto* connect = part<QPushButton>(controls(), "githubConnect");
    connect->click();
    EXPECT_TRUE(controls()->starting());
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_TRUE(part<Spinner>(connect, QString())->isVisibleTo(connect));
    // A disabled button ignores click(), so this alone would not show that the controls refuse a
    // second start. Calling start() directly goes past the button and tests that; the count of one
    // request below covers both.
    connect->click();
    controls()->start();
    // The request has to be in the log before the release, otherwise the spinning state would not
    // have been checked against a request really under way.
    ASSERT_TRUE(waitUntil([&] { return !sent("accounts.githubDeviceStart").isEmpty(); }));
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !controls()->starting(); }));
    EXPECT_EQ(sent("accounts.githubDeviceStart").size(), 1);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_EQ(connect->text(), "Conectar GitHub");

    sheet = controls()->codeSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The code is copied and the page opened without a further press. The scenario sets no route
    // for the code request, so both values are the fake's own.
    EXPECT_EQ(recorded_.copied, QStringList{"WDJB-MJHT"});
    EXPECT_EQ(recorded_.opened, QList<QUrl>{QUrl("https://github.example/login/device")});
    auto* code = part<QLabel>(sheet, "githubUserCode");
    EXPECT_EQ(code->text(), "WDJB-MJHT");
    EXPECT_EQ(code->font().pixelSize(), 34);
    EXPECT_EQ(code->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_TRUE(visible(sheet, "githubCodeWaiting"));
    EXPECT_EQ(part<QPushButton>(sheet, "githubCodeClose")->text(), "Cancelar");
    testing::saveScreenshot(sheet, "github-code-sheet");
    auto* copy = part<QPushButton>(sheet, "githubCopyCode");
    copy->click();
    EXPECT_EQ(copy->text(), "Copiado");
    // One copy was made when the sheet came up and one by the button.
    EXPECT_EQ(recorded_.copied.size(), 2);

    // The confirmation: the window comes back, then the sheet goes.
    ASSERT_TRUE(waitUntil([&] { return !sent("accounts.githubDeviceWait").isEmpty(); }));
    // Written only once the wait has been sent, so the confirmation reaches an app that is already
    // waiting for it.
    sandbox_.writeFile(gate, "");
    // The sheet may be hidden or already deleted by now. The QPointer turns null on deletion, so
    // both count as closed.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_TRUE(sheetUpAtFront);
    EXPECT_EQ(recorded_.broughtToFront, 1);
    EXPECT_TRUE(visibleLabel(&pane, kConnected));
    EXPECT_EQ(controls(), nullptr);
    EXPECT_EQ(runTask(Keychain::read(Keychain::githubAccount(), Keychain::accountService())),
              "gho_ana");
    testing::saveScreenshot(&pane, "accounts-connected");
    EXPECT_TRUE(visibleLabel(&pane,
                             "Al desconectar se borra el token del llavero del sistema. "
                             "Para revocarlo en GitHub, ve a sus aplicaciones "
                             "autorizadas."));
    part<QPushButton>(&pane, "githubAuthorizedApps")->click();
    EXPECT_EQ(recorded_.opened.last(), QUrl("https://github.com/settings/applications"));

    // Disconnecting turns the pane before the engine answers, to fresh controls.
    sandbox_.hold("accounts.configure");
    part<QPushButton>(&pane, "githubDisconnect")->click();
    ASSERT_TRUE(waitUntil([&] { return !visible(&pane, "githubConnected"); }));
    EXPECT_TRUE(fresh(controls()));
    sandbox_.release();
    ASSERT_TRUE(answered("accounts.configure", 1));
    // Read after the engine has answered, so a late answer that brought the account back would
    // show here.
    EXPECT_EQ(model().githubUser(), std::nullopt);
}

TEST_F(SignIn, EscapeExpiryOddAddressesAndARefusedStartEachEndQuietlyOrSayWhy) {
    // The last two fields choose the path of a row: a controlsError ends it early with no sheet,
    // an empty sheetError leads to Escape, and a filled one waits for the sheet to fail. A copied
    // code with an empty opened list means that the code was accepted but its page was not: the
    // javascript: and file: addresses are never handed to the browser.
    const struct {
        const char* what;
        Json scenario;
        QString copied;
        QList<QUrl> opened;
        QString sheetError;     // empty: the sheet is closed with Escape while it waits
        QString controlsError;  // no sheet at all
    } rows[] = {
        {"Escape while waiting",
         Json::object(),
         "WDJB-MJHT",
         {QUrl("https://github.example/login/device")},
         "",
         ""},
        {"an expired code",
         Json{{"routes",
               {{"POST /login/oauth/access_token",
                 {FakeGithub::answer(200, {{"error", "expired_token"}})}}}}},
         "WDJB-MJHT",
         {QUrl("https://github.example/login/device")},
         "El código ha caducado. Vuelve a pulsar «Conectar GitHub».",
         ""},
        {"a script as the page",
         Json{{"routes", {{"POST /login/device/code", {deviceCode("javascript:alert(1)")}}}}},
         "ABCD-EFGH",
         {},
         "",
         ""},
        {"a local file as the page",
         Json{{"routes", {{"POST /login/device/code", {deviceCode("file:///etc/passwd")}}}}},
         "ABCD-EFGH",
         {},
         "",
         ""},
        {"GitHub giving no code",
         Json{{"routes", {{"POST /login/device/code", {FakeGithub::answer(500, {})}}}}},
         "",
         {},
         "",
         "GitHub no ha dado un código de inicio de sesión. Inténtalo de nuevo."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        startWith(row.scenario);
        // The log runs on across the rows' engines.
        const qsizetype cancelsBefore = sent("operation.cancel").size();
        showPane();
        pressConnect();
        EXPECT_EQ(recorded_.copied, row.copied.isEmpty() ? QStringList() : QStringList{row.copied});
        EXPECT_EQ(recorded_.opened, row.opened);
        QPointer<GitHubCodeSheet> sheet = controls()->codeSheet();
        if (!row.controlsError.isEmpty()) {
            EXPECT_FALSE(sheet);
            EXPECT_EQ(shownText(controls(), "githubError"), row.controlsError);
            continue;
        }
        ASSERT_TRUE(sheet);
        part<QPushButton>(sheet, "githubOpenPage")->click();
        // Adding the list to itself gives two equal entries for a web page and stays empty for a
        // refused address, so one check covers both kinds of row.
        EXPECT_EQ(recorded_.opened, row.opened + row.opened)
            << "«Abrir GitHub» opens the same page again, or nothing";
        if (row.sheetError.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return model().githubLoginOp().has_value(); }));
            // The id is taken before Escape, because the model clears it once the wait is
            // cancelled and the cancel request is compared with it below.
            const QString waitId = *model().githubLoginOp();
            // Escape is pressed only after the fake has been asked for the token, so the cancel
            // meets a wait that is really polling.
            ASSERT_TRUE(waitUntil([&] {
                return !github_->requests_to("POST", "/login/oauth/access_token").empty();
            }));
            QTest::keyClick(sheet, Qt::Key_Escape);
            EXPECT_TRUE(!sheet || !sheet->isVisible());
            ASSERT_TRUE(answered("operation.cancel", cancelsBefore + 1));
            ASSERT_TRUE(waitUntil([&] { return !model().githubLoginOp(); }));
            // Answers that came before this round trip have been read, so an error caused by the
            // cancelled wait would be visible in the check below.
            synced();
            // The index is the first cancel of this row. With none in the log at the start, the
            // three Escape rows read entries 0, 1 and 2, as the expired row between them adds
            // none.
            EXPECT_EQ(sent("operation.cancel")[cancelsBefore].params(),
                      Json({{"operationId", waitId.toStdString()}}));
            EXPECT_FALSE(visible(controls(), "githubError"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return sheet->error().has_value(); }));
            EXPECT_EQ(shownText(sheet, "githubCodeError"), row.sheetError);
            EXPECT_FALSE(visible(sheet, "githubCodeWaiting"));
            auto* close = part<QPushButton>(sheet, "githubCodeClose");
            EXPECT_EQ(close->text(), "Cerrar");
            close->click();
            EXPECT_TRUE(!sheet || !sheet->isVisible());
            // Closing could send a cancel without anyone waiting for it. The round trip makes sure
            // it would be in the log before the count is compared.
            synced();
            EXPECT_EQ(sent("operation.cancel").size(), cancelsBefore)
                << "no wait is left to cancel";
            EXPECT_FALSE(visible(controls(), "githubError"));
        }
        EXPECT_EQ(model().githubUser(), std::nullopt);
    }
}

TEST_F(SignIn, ATokenIsCheckedTrimmedAndAFreshPaneForgetsIt) {
    // The fake knows this one token, so "nope" further down is refused and the padded form of
    // ghp_x is accepted only if it is trimmed.
    startWith(Json{{"tokens", {{"ghp_x", "ana"}}}});
    AccountsSettings& pane = showPane();
    GitHubConnect* connect = controls();
    auto* toggle = part<QPushButton>(connect, "githubUseToken");
    auto* field = part<QLineEdit>(connect, "githubToken");
    auto* verify = part<QPushButton>(connect, "githubVerify");
    toggle->click();
    ASSERT_TRUE(visible(connect, "githubTokenRow"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // Checking needs something besides white space, yet the field keeps what was typed. The last
    // row leaves " x\t" in the field, and the steps after the loop rely on that text.
    const struct {
        QString typed;
        bool canCheck;
    } rows[] = {{"", false}, {"   ", false}, {" \t ", false}, {"x", true}, {" x\t", true}};
    for (const auto& row : rows) {
        field->setText(row.typed);
        EXPECT_EQ(verify->isEnabled(), row.canCheck) << row.typed.toStdString();
    }
    // The field still holds a text that can be checked, so the missing request is due to the key
    // and not to a disabled button.
    QTest::keyClick(field, Qt::Key_Return);
    synced();
    EXPECT_TRUE(sent("accounts.verify").isEmpty()) << "Return does not check";
    toggle->click();
    EXPECT_FALSE(visible(connect, "githubTokenRow"));
    toggle->click();
    EXPECT_EQ(field->text(), " x\t") << "hiding the row keeps the text";

    field->setText("nope");
    verify->click();
    EXPECT_FALSE(verify->isEnabled()) << "while checking";
    ASSERT_TRUE(waitUntil([&] { return !connect->checking(); }));
    EXPECT_FALSE(shownText(connect, "githubError").isEmpty());
    EXPECT_EQ(field->text(), "nope");
    EXPECT_TRUE(visible(connect, "githubTokenRow"));

    field->setText("  ghp_x \n");
    verify->click();
    EXPECT_FALSE(visible(connect, "githubError")) << "cleared at the new attempt";
    ASSERT_TRUE(waitUntil([&] { return visibleLabel(&pane, kConnected) != nullptr; }));
    // The latest request is taken because the refused attempt may have sent one of its own. The
    // header and the keyring entry both hold the token without its blanks.
    EXPECT_EQ(github_->requests_to("GET", "/api/user").back()["headers"]["authorization"],
              "Bearer ghp_x");
    EXPECT_EQ(runTask(Keychain::read(Keychain::githubAccount(), Keychain::accountService())),
              "ghp_x");

    part<QPushButton>(&pane, "githubDisconnect")->click();
    // The controls are null while connected, so their return is the sign that the pane has turned.
    ASSERT_TRUE(waitUntil([&] { return controls() != nullptr; }));
    EXPECT_TRUE(fresh(controls()));
    ASSERT_TRUE(answered("accounts.configure", 1)) << unanswered().join(", ").toStdString();
}

TEST_F(SignIn, AConnectionInsideThePublishSheetBringsTheFormWhicheverLoadAnswersLast) {
    for (const bool firstLoadLast : {false, true}) {
        SCOPED_TRACE(firstLoadLast ? "the first load answers last" : "in order");
        startWith(Json{{"tokens", {{"tok", "ana"}}}});
        // The log runs on across the rows' engines.
        const qsizetype loadsBefore = sent("remote.publishInfo").size();
        const QString name = firstLoadLast ? "tarde" : "pronto";
        openAndRead(sandbox_.makeRepository(name, {{"a.txt", "a\n"}}));
        // Held before the sheet exists, because the sheet asks for the publish information as soon
        // as it is shown.
        if (firstLoadLast) sandbox_.hold("remote.publishInfo");
        PublishSheet& sheet =
            showSheet(std::make_unique<PublishSheet>(ViewEnvironment{model(), services()}));
        if (firstLoadLast) {
            ASSERT_TRUE(waitUntil([&] { return sent("remote.publishInfo").size() > loadsBefore; }));
            EXPECT_EQ(sheet.state(), PublishSheet::State::Loading);
            EXPECT_TRUE(visible(&sheet, "publishSpinner"));
            EXPECT_EQ(button(&sheet, "closeButton")->text(), "Cerrar");
            // Later loads answer at once; the first stays held.
            sandbox_.hold("ninguno.retenido");
            // Connects through the model while the sheet is still loading. The new account makes
            // the sheet load a second time, and that answer can overtake the first.
            ASSERT_TRUE(runTask(model().githubUseToken("tok")).ok());
        } else {
            ASSERT_TRUE(waitUntil([&] { return sheet.state() == PublishSheet::State::NoAccount; }));
            EXPECT_TRUE(visibleLabel(
                &sheet, "Conecta tu cuenta de GitHub para publicar este repositorio en ella."));
            EXPECT_EQ(button(&sheet, "closeButton")->text(), "Cancelar");
            GitHubConnect* connect = sheet.connectControls();
            part<QPushButton>(connect, "githubUseToken")->click();
            part<QLineEdit>(connect, "githubToken")->setText("tok");
            part<QPushButton>(connect, "githubVerify")->click();
        }
        // In the late round the first load is still held here, so the form can only come from the
        // second one.
        ASSERT_TRUE(waitUntil([&] { return sheet.state() == PublishSheet::State::Form; }));
        sandbox_.release();
        // Two loads are expected per round: one for showing the sheet and one for the new account.
        // In the late round the first answer, asked for before there was an account, arrives only
        // now.
        ASSERT_TRUE(answered("remote.publishInfo", loadsBefore + 2));
        synced();
        EXPECT_EQ(sent("remote.publishInfo").size(), loadsBefore + 2);
        // Checked again after the round trip, because an outdated first answer that was still
        // applied would take the form away.
        EXPECT_EQ(sheet.state(), PublishSheet::State::Form);
        EXPECT_EQ(part<QLineEdit>(&sheet, "publishName")->text(), name);
        EXPECT_EQ(
            shownText(&sheet, "publishSummary"),
            "Se creará github.com/ana/" + name + " (solo lo verás tú) y se subirá la rama actual.");
    }
}

}  // namespace
}  // namespace lumvane::app
