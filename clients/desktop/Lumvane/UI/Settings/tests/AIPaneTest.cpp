// The "IA" pane under a real keyring (each case in its own session) against the real engine:
// keys per provider, the OpenRouter block and its sign-in against a fake OpenRouter, and a
// machine without a Secret Service.
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Lumvane/Keychain.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Settings/AISettings.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "SettingsFixture.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/SilentKeyring.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;
using namespace std::chrono_literals;

// Reads the keyring itself and not the pane or the model, so the cases check what was really
// stored.
std::optional<QString> storedKey(const QString& provider) {
    return runTask(Keychain::read(provider, Keychain::aiService()));
}

// Tries a TCP connection to the port on this machine. The sign-in cases use it to tell whether the
// listener for the browser's answer is still open; a successful probe does connect to it for a
// moment.
bool refused(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool failed = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return failed;
}

// Whether any file under the folder holds the bytes.
bool foundOnDisk(const QString& root, const QByteArray& secret) {
    // The Hidden flag matters: without it files starting with a dot, and folders of that kind,
    // would be passed over.
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) return true;
    }
    return false;
}

// Helpers that find the pane's parts by object name and work them as a user would. choose() and
// press() end in settled(), so the lines after them see the final state. Cases that look at a
// state in between click the button directly and do their own waiting.
class AIPane : public SettingsTest {
  protected:
    // The recording services put opened addresses and requests to come to the front in recorded_,
    // where the cases read them back.
    AISettings& showPane(OpenRouterLimits limits = {}) {
        return show(
            std::make_unique<AISettings>(model(), testing::recordingServices(recorded_), limits));
    }

    template <class W = QWidget>
    W* part(const QString& name) {
        return testing::findByName<W>(shown_.get(), name);
    }
    bool visible(const QString& name) {
        QWidget* widget = part(name);
        // Asks whether the part would be seen if the pane were, so the answer does not depend on
        // the window being on screen. A part that does not exist counts as not visible.
        return widget && widget->isVisibleTo(shown_.get());
    }
    void choose(AIProvider provider) {
        part<SegmentedPicker>("aiProvider")->setSelection(aiProviderText(provider));
        settled();
    }
    // The pane's keyring work done and every request sent so far answered.
    void settled() {
        // Needs the pane itself to be the widget shown. Cases that show a whole SettingsView have
        // to wait on the pane's busy() themselves.
        auto* pane = qobject_cast<AISettings*>(shown_.get());
        ASSERT_TRUE(waitUntil([&] { return !pane->busy(); }));
        // Leaves a moment for requests that the finished work has just set off, so that
        // allAnswered() counts them too. A failed ASSERT in this helper ends the helper, not the
        // case that called it.
        testing::settle(50ms);
        ASSERT_TRUE(allAnswered());
    }
    void type(const QString& name, const QString& text) {
        auto* field = part<QLineEdit>(name);
        field->setText(text);
        // setText() emits textChanged but never textEdited, which Qt keeps for real typing, so the
        // signal is sent by hand.
        emit field->textEdited(text);
    }
    void press(const QString& name) {
        part<QPushButton>(name)->click();
        settled();
    }
    QString setting(const char* key) {
        return model().settings().readText(key).get().value_or("(none)");
    }
    // Text left in a hidden row counts as no error.
    QString errorRow() { return visible("aiError") ? part<QLabel>("aiError")->text() : QString(); }

    testing::Recorded recorded_;
};

TEST_F(AIPane, EachProviderKeepsItsOwnKeyAndModel) {
    startModel();
    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    model().settings().write("aiEnabled", true);
    AISettings& pane = showPane();
    settled();
    // No provider has been written yet, so this is the default one.
    EXPECT_EQ(pane.provider(), AIProvider::OpenAI);
    EXPECT_TRUE(visibleLabel(&pane, "Asistente IA (opcional)"));
    EXPECT_TRUE(
        visibleLabel(&pane, "Las claves se guardan en el llavero del sistema, una por proveedor."));
    EXPECT_EQ(part<QLineEdit>("aiKey")->echoMode(), QLineEdit::Password);

    struct Shown {
        AIProvider provider;
        bool key, baseUrl, claude, openRouter, link, hint;
        QString placeholder;
    };
    // Each row lists the parts that must be on screen for one provider. Only Custom shows the
    // address field, only OpenRouter the account block and the link to the models, and only Claude
    // Code does without a key field.
    const Shown rows[] = {
        {AIProvider::ClaudeCode, false, false, true, false, false, true, "haiku"},
        {AIProvider::OpenRouter, true, false, false, true, true, false, "openai/gpt-5.6-luna"},
        {AIProvider::OpenAI, true, false, false, false, false, false, "gpt-5.6-luna"},
        {AIProvider::Custom, true, true, false, false, false, false, "Obligatorio"},
    };
    for (const Shown& row : rows) {
        SCOPED_TRACE(aiProviderText(row.provider).toStdString());
        choose(row.provider);
        // Choosing a provider is stored at once, without pressing save.
        EXPECT_EQ(setting("aiProvider"), aiProviderText(row.provider));
        EXPECT_EQ(visible("aiKey"), row.key);
        EXPECT_EQ(visible("aiBaseURL"), row.baseUrl);
        EXPECT_EQ(visible("aiClaudeCodeInfo"), row.claude);
        EXPECT_EQ(visible("aiOpenRouterAccount"), row.openRouter);
        EXPECT_EQ(visible("aiModelsLink"), row.link);
        EXPECT_EQ(visible("aiClaudeCodeHint"), row.hint);
        EXPECT_EQ(part<QLineEdit>("aiModel")->placeholderText(), row.placeholder);
    }

    // OpenAI: a pasted key and a model with blanks around them are stored without them.
    choose(AIProvider::OpenAI);
    type("aiKey", "  sk-openai \t");
    type("aiModel", "  gpt-prueba\t ");
    press("aiSave");
    EXPECT_EQ(storedKey("openai"), QString("sk-openai"));
    // Saving trims what is stored, not what the field shows: "  sk-openai \t" stays in the field
    // while the keyring holds "sk-openai".
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "  sk-openai \t");
    EXPECT_EQ(setting("aiModel.openai"), "gpt-prueba");

    // Compatible: the engine refuses it without a model and shows why; with one it accepts.
    choose(AIProvider::Custom);
    // This provider has no key yet, and the one just saved for OpenAI must not show up here.
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "");
    const QString base = QString::fromStdString(chat.base_url()) + "/v1";
    type("aiBaseURL", "  " + base + "\t");
    // Unlike the key, the address is written at every edit, exactly as typed. Saving then trims
    // both the setting and the field, as checked below.
    EXPECT_EQ(setting("aiBaseURL"), "  " + base + "\t");
    type("aiKey", "sk-compatible");
    type("aiModel", "");
    press("aiSave");
    // The empty model is stored as an empty text; a setting never written would read "(none)".
    EXPECT_EQ(setting("aiModel.custom"), "");
    EXPECT_EQ(setting("aiBaseURL"), base);
    EXPECT_EQ(part<QLineEdit>("aiBaseURL")->text(), base);
    ASSERT_TRUE(waitUntil([&] { return model().aiConfigError().has_value(); }));
    EXPECT_TRUE(visible("aiInactive"));
    EXPECT_EQ(errorRow(), *model().aiConfigError());
    type("aiModel", "modelo");
    press("aiSave");
    ASSERT_TRUE(waitUntil([&] { return model().aiConfigured(); }));
    EXPECT_TRUE(visible("aiActive"));
    EXPECT_EQ(errorRow(), "");

    // An unsaved edit is lost; each provider shows its own stored values.
    type("aiKey", "sin-guardar");
    choose(AIProvider::OpenAI);
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "sk-openai");
    EXPECT_EQ(part<QLineEdit>("aiModel")->text(), "gpt-prueba");
    choose(AIProvider::Custom);
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "sk-compatible");
    EXPECT_EQ(part<QLineEdit>("aiModel")->text(), "modelo");

    // OpenAI with the field emptied: the key is deleted and the engine cleared.
    choose(AIProvider::OpenAI);
    // Counted before saving, so that only a clear sent from here on can end the wait below.
    const auto clears = sent("ai.clear").size();
    type("aiKey", "");
    press("aiSave");
    EXPECT_EQ(storedKey("openai"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sent("ai.clear").size() > clears; }));
    ASSERT_TRUE(waitUntil([&] { return !model().aiConfigured(); }));
    EXPECT_TRUE(visible("aiInactive"));

    // Claude Code: no key field, the keyring untouched; the block says whether it was found.
    choose(AIProvider::ClaudeCode);
    type("aiModel", " haiku ");
    press("aiSave");
    EXPECT_EQ(setting("aiModel.claude-code"), "haiku");
    // Saving under Claude Code must leave the keys of the other providers alone.
    EXPECT_EQ(storedKey("custom"), QString("sk-compatible"));
    // Compared with the model and not with a fixed answer, so the case holds on machines with and
    // without Claude Code.
    EXPECT_EQ(visible("aiClaudeCodeFound"), model().claudeCodeAvailable());
    EXPECT_EQ(visible("aiClaudeCodeMissing"), !model().claudeCodeAvailable());
}

// A keyring that answers after the time limit: the save is reported failed at the limit, and once
// the keyring has done it after all, the pane reads it again and says what it holds, never a
// failure beside «IA activa» for a key it kept, nor one beside «IA inactiva» for a key it removed.
TEST_F(AIPane, AKeyringThatAnswersLateEndsSayingWhatItHolds) {
    // Writes and removals are held back past the limit; reads are answered at once.
    testing::LateKeyring keyring(sandbox_, 1500ms, {"CreateItem", "Delete"});
    ASSERT_TRUE(keyring.ready());
    // The limit is 1000 ms and the keyring holds writes back for 1500 ms, so the pane reports a
    // failure about 500 ms before the key is really written or removed.
    startModel(AppModelOptions{.keyringTimeLimit = 1000ms});
    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    model().settings().write("aiEnabled", true);
    model().settings().write("aiProvider", QStringLiteral("custom"));
    model().settings().write("aiBaseURL", QString::fromStdString(chat.base_url()) + "/v1");
    model().settings().write("aiModel.custom", QStringLiteral("modelo"));
    AISettings& pane = showPane();
    settled();
    const QString keyNotStored = "No se pudo guardar la clave en el llavero del sistema.";
    const struct {
        const char* what;
        QString key;
        bool active;
    } cases[] = {
        {"a key kept", "sk-tarde", true},
        {"the key removed", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        type("aiKey", c.key);
        // Clicked directly because press() would wait until the pane is done, and by then the
        // error could have come and gone.
        part<QPushButton>("aiSave")->click();
        EXPECT_TRUE(waitUntil([&] { return errorRow() == keyNotStored; }));
        // An empty field means removal, so the keyring must end up with no entry and not with an
        // empty one.
        const std::optional<QString> kept =
            c.key.isEmpty() ? std::nullopt : std::optional<QString>(c.key);
        ASSERT_TRUE(waitUntil([&] { return storedKey("custom") == kept; }));
        // The three conditions are waited for together, because the re-read, the error row and the
        // engine's answer may each finish at a different moment.
        EXPECT_TRUE(waitUntil([&] {
            return !pane.busy() && errorRow().isEmpty() && model().aiConfigured() == c.active;
        })) << errorRow().toStdString();
        // Checked once more after everything is quiet, so that a late answer that brought the
        // error back would be noticed.
        settled();
        EXPECT_EQ(errorRow(), "");
        EXPECT_EQ(visible("aiActive"), c.active);
        EXPECT_EQ(visible("aiInactive"), !c.active);
    }
}

// The fake OpenRouter and an opener that plays the browser.
class AIPaneSignIn : public AIPane {
  protected:
    // The scenario goes to a file whose path is the fake's first argument; the second is its log.
    // The environment variable must be set before a sign-in or the model link is used, as it
    // points them at the fake.
    void startFake(const QJsonObject& scenario) {
        const QString path = sandbox_.root() + "/openrouter.json";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(scenario).toJson());
        // Closed before the fake starts, so that the whole scenario is on disk when it is read.
        file.close();
        fake_.emplace(
            LUMVANE_FAKE_OPENROUTER,
            std::vector<std::string>{path.toStdString(),
                                     (sandbox_.root() + "/openrouter.jsonl").toStdString()});
        sandbox_.setEnvironment("LUMVANE_OPENROUTER_WEB",
                                QByteArray::fromStdString(fake_->base_url()));
        // The fake runs on this machine, so a proxy set on the system must not get in between.
        network_.setProxy(QNetworkProxy::NoProxy);
    }
    // Plays the browser for the last address opened.
    void browse() {
        // Returns at once and the exchange goes on while the case waits. An address must have been
        // opened first, since last() needs a list that is not empty.
        QNetworkReply* reply = network_.get(QNetworkRequest(recorded_.opened.last()));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    int callbackPort() const {
        // The callback address travels percent-encoded inside the opened one, so it is decoded
        // before being parsed: a value with "%3A4000%2F" becomes ":4000/" and gives port 4000. It
        // refers to the last address opened, so it still answers for a sign-in that has ended.
        return QUrl(QUrlQuery(recorded_.opened.last())
                        .queryItemValue("callback_url", QUrl::FullyDecoded))
            .port();
    }

    std::optional<lumvane::testing::FakeService> fake_;
    QNetworkAccessManager network_;
};

TEST_F(AIPaneSignIn, TheBlockFollowsTheStoredKeyAndTheSignIn) {
    startModel();
    startFake(QJsonObject{{"code", "K"}});
    model().settings().write("aiProvider", QStringLiteral("openrouter"));
    // The limits are given here so that the sign-in nobody completes runs out while the case is
    // waiting for it.
    AISettings& pane = showPane(OpenRouterLimits{1s, 60s});
    settled();
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);

    // Typing keeps the field and claims no connection; only a stored key does.
    type("aiKey", "s");
    EXPECT_TRUE(visible("aiKey"));
    EXPECT_FALSE(visible("aiOpenRouterConnected"));
    press("aiSave");
    EXPECT_TRUE(visible("aiOpenRouterConnected"));
    EXPECT_TRUE(visibleLabel(&pane, "Cuenta de OpenRouter conectada"));
    EXPECT_FALSE(visible("aiKey"));
    EXPECT_EQ(storedKey("openrouter"), QString("s"));

    press("aiDisconnect");
    EXPECT_EQ(storedKey("openrouter"), std::nullopt);
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "");

    // The model list.
    part<QPushButton>("aiModelsLink")->click();
    EXPECT_EQ(recorded_.opened.last(), QUrl(QString::fromStdString(fake_->base_url()) + "/models"));

    // A timed-out sign-in says so; a cancelled one says nothing.
    part<QPushButton>("aiConnect")->click();
    EXPECT_TRUE(visible("aiOpenRouterWaiting"));
    ASSERT_TRUE(waitUntil([&] { return pane.accountState() == AISettings::AccountState::Idle; }));
    EXPECT_EQ(errorRow(), "Se agotó el tiempo de espera de la autorización en OpenRouter.");
    part<QPushButton>("aiConnect")->click();
    // Starting a new attempt clears the previous attempt's error straight away.
    EXPECT_EQ(errorRow(), "");
    part<QPushButton>("aiCancelSignIn")->click();
    testing::settle(100ms);
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);
    EXPECT_EQ(errorRow(), "");
    // The last opened address is the cancelled attempt's, so this shows that cancelling closed its
    // listener.
    EXPECT_TRUE(refused(callbackPort()));

    // A sign-in: the key lands in the keyring, AI switches on, the app comes to the front.
    model().settings().write("aiEnabled", false);
    part<QPushButton>("aiConnect")->click();
    browse();
    // The account may count as connected before the keyring work and the sign-in itself are over,
    // so all three are awaited before the results are read.
    ASSERT_TRUE(waitUntil([&] {
        return pane.accountState() == AISettings::AccountState::Connected && !pane.busy() &&
               !pane.signIn();
    }));
    EXPECT_EQ(storedKey("openrouter"), QString("sk-or-v1-prueba"));
    EXPECT_EQ(model().settings().readBool("aiEnabled").get(), std::optional<bool>(true));
    EXPECT_TRUE(part<QCheckBox>("aiEnabled")->isChecked());
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "sk-or-v1-prueba");
    // Exactly one: the timed-out and the cancelled attempts before it did not bring the app
    // forward.
    EXPECT_EQ(recorded_.broughtToFront, 1);
    ASSERT_TRUE(waitUntil([&] { return model().aiConfigured(); }));
    EXPECT_TRUE(refused(callbackPort()));

    // After switching to another provider, a sign-in stores the key but leaves that field.
    press("aiDisconnect");
    part<QPushButton>("aiConnect")->click();
    // choose() waits for busy() to clear while the sign-in is still pending, so a sign-in waiting
    // for the browser does not count as busy. That is why signIn() is tested apart below.
    choose(AIProvider::OpenAI);
    type("aiKey", "sk-a-mano");
    browse();
    ASSERT_TRUE(waitUntil([&] { return !pane.signIn() && !pane.busy(); }));
    EXPECT_EQ(storedKey("openrouter"), QString("sk-or-v1-prueba"));
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "sk-a-mano");
}

TEST_F(AIPaneSignIn, LeavingTheSectionDuringAWaitClosesThePort) {
    startModel();
    startFake(QJsonObject{{"code", "K"}});
    model().settings().write("aiProvider", QStringLiteral("openrouter"));
    // "IA" is passed as the "LVSettings" value, so the view opens on the AI section whatever the
    // command line says.
    auto& view = show(std::make_unique<SettingsView>(
        ViewEnvironment{model(), testing::recordingServices(recorded_)}, QString("IA")));
    auto* pane = qobject_cast<AISettings*>(view.pane());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return !pane->busy(); }));
    testing::findByName<QPushButton>(pane, "aiConnect")->click();
    ASSERT_EQ(recorded_.opened.size(), 1);
    // Shows that the port was open before leaving, so that the refusal below can be put down to
    // the change of section.
    ASSERT_FALSE(refused(callbackPort()));
    view.select(SettingsSection::General);
    // Asked straight after select(), before the event loop runs again. The old pane is only
    // deleted later, so the port has to close without waiting for that.
    EXPECT_TRUE(refused(callbackPort()));
    testing::settle(100ms);
    EXPECT_EQ(storedKey("openrouter"), std::nullopt);
}

TEST_F(AIPaneSignIn, WithoutASecretServiceNoKeyIsShownAsStored) {
    // Points the session bus at a socket inside the sandbox that nothing here creates, and does so
    // before the model starts.
    sandbox_.setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                            ("unix:path=" + sandbox_.root() + "/no-bus").toUtf8());
    startModel();
    startFake(QJsonObject{{"code", "K"}});
    model().settings().write("aiProvider", QStringLiteral("openrouter"));
    AISettings& pane = showPane();
    settled();
    const QString keyNotStored = "No se pudo guardar la clave en el llavero del sistema.";

    type("aiKey", "sk-or-escrita-a-mano");
    // Either request counts as reconfiguring, so both are added up before the save and compared
    // with the sum afterwards.
    const auto configures = sent("ai.clear").size() + sent("ai.configure").size();
    press("aiSave");
    EXPECT_EQ(errorRow(), keyNotStored);
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);
    // Reconfiguring still runs.
    EXPECT_TRUE(waitUntil(
        [&] { return sent("ai.clear").size() + sent("ai.configure").size() > configures; }));

    // The sign-in itself succeeds here; what fails is storing the key it brings.
    part<QPushButton>("aiConnect")->click();
    browse();
    ASSERT_TRUE(waitUntil([&] { return !pane.signIn() && !pane.busy(); }));
    EXPECT_EQ(errorRow(), keyNotStored);
    // The setting was never written: a sign-in whose key could not be stored does not switch AI
    // on.
    EXPECT_EQ(model().settings().readBool("aiEnabled").get(), std::nullopt);
    // The key typed by hand stays in the field and is not replaced by the one from the sign-in.
    EXPECT_EQ(part<QLineEdit>("aiKey")->text(), "sk-or-escrita-a-mano");
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);

    // Looks for both the typed key and the one from the sign-in, in the sandbox and in the
    // keyring's folder, so writing either to a file as a fallback would fail the case.
    for (const QByteArray& secret :
         {QByteArray("sk-or-escrita-a-mano"), QByteArray("sk-or-v1-prueba")}) {
        EXPECT_FALSE(foundOnDisk(sandbox_.root(), secret)) << secret.toStdString();
        const QString keyringHome = qEnvironmentVariable("LUMVANE_KEYRING_HOME");
        // With an empty path the search would look in the wrong place and find nothing, so the
        // case stops here instead.
        ASSERT_FALSE(keyringHome.isEmpty()) << "run through the keyring launcher";
        EXPECT_FALSE(foundOnDisk(keyringHome, secret)) << secret.toStdString();
    }
}

// Saving a key and the OpenRouter sign-in each end with the keyring's error at its time limit.
TEST_F(AIPaneSignIn, AKeyringThatNeverAnswersGivesTheKeyringErrorInTime) {
    testing::SilentKeyring keyring(sandbox_);
    ASSERT_TRUE(keyring.ready());
    // With a limit of 300 ms each step should end soon after it. The bound of 10 s below leaves
    // room for a slow machine and still lies well under the 25 s of the bus.
    startModel(AppModelOptions{.keyringTimeLimit = 300ms});
    startFake(QJsonObject{{"code", "K"}});
    model().settings().write("aiProvider", QStringLiteral("openrouter"));
    AISettings& pane = showPane();
    settled();
    const QString keyNotStored = "No se pudo guardar la clave en el llavero del sistema.";
    // The service's own bus gives up on a call only after 25 s; each step here is far below.
    QElapsedTimer took;

    type("aiKey", "sk-or-escrita-a-mano");
    took.start();
    press("aiSave");
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(errorRow(), keyNotStored);
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);

    // Started again so that the sign-in gets a bound of its own and does not share the save's.
    took.start();
    part<QPushButton>("aiConnect")->click();
    browse();
    ASSERT_TRUE(waitUntil([&] { return !pane.signIn() && !pane.busy(); }));
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(errorRow(), keyNotStored);
    EXPECT_EQ(model().settings().readBool("aiEnabled").get(), std::nullopt);
    EXPECT_EQ(pane.accountState(), AISettings::AccountState::Idle);
}

TEST_F(AIPaneSignIn, Screenshots) {
    startModel();
    startFake(QJsonObject{{"code", "K"}});
    model().settings().write("aiProvider", QStringLiteral("openrouter"));
    auto& view = show(std::make_unique<SettingsView>(
        ViewEnvironment{model(), testing::recordingServices(recorded_)}, QString("IA")));
    // A function and not a pointer, because select() builds a new pane and a pointer kept from
    // before would refer to the old one.
    auto pane = [&] { return qobject_cast<AISettings*>(view.pane()); };
    ASSERT_TRUE(pane());
    ASSERT_TRUE(waitUntil([&] { return !pane()->busy(); }));
    testing::saveScreenshot(&view, "settings-ai-openrouter");
    testing::findByName<QPushButton>(pane(), "aiConnect")->click();
    testing::settle(100ms);
    testing::saveScreenshot(&view, "settings-ai-openrouter-waiting");
    // Ends the waiting sign-in before the provider changes, so the next picture shows the pane at
    // rest.
    pane()->cancelSignIn();
    testing::findByName<SegmentedPicker>(pane(), "aiProvider")->setSelection(QString("custom"));
    ASSERT_TRUE(waitUntil([&] { return !pane()->busy(); }));
    testing::saveScreenshot(&view, "settings-ai-compatible");
    TextScale::shared().setFactor(1.5);
    // Selecting the section already shown would keep its pane, so the view goes to General and
    // back to get one built at the larger text size.
    view.select(SettingsSection::General);
    view.select(SettingsSection::AI);
    ASSERT_TRUE(waitUntil([&] { return pane() && !pane()->busy(); }));
    testing::saveScreenshot(&view, "settings-ai-compatible-1.5");
    // The scale is shared by the whole process, so it is put back for whatever runs next.
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
