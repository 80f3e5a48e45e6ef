// Start-up and engine configuration against the real engine, the real keyring (each case in
// its own keyring session) and, where the real engine cannot show a case, a scripted stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include "Lumvane/Keychain.h"
#include "apptesting/Descendants.h"
#include "apptesting/ModelFixture.h"
#include "apptesting/SilentKeyring.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::killDescendant;
using testing::runTask;
using testing::settle;
using testing::waitUntil;

// A greeting of an engine that found Git, and one of an engine that did not.
const char* const kGreetingWithGit =
    R"({"id":$ID,"jsonrpc":"2.0","result":{"apiVersion":1,"agentVersion":"0.1.0","dataDir":"/datos","git":{"available":true,"version":"2.39.5"}}})";
// The same wording stands in the error field of the greeting below, and the start-up error is
// compared with it, so the two must change together.
const char* const kNoGitText = "Git no está instalado. Instálalo con `sudo apt install git`.";
const char* const kGreetingWithoutGit =
    R"({"id":$ID,"jsonrpc":"2.0","result":{"apiVersion":1,"agentVersion":"0.1.0","dataDir":"/datos","git":{"available":false,"error":"Git no está instalado. Instálalo con `sudo apt install git`."}}})";
const char* const kOkAnswer = R"({"id":$ID,"jsonrpc":"2.0","result":{"ok":true}})";

// The anchors make the whole string count: upper-case hex in groups of 8-4-4-4-12. A lower-case
// id, or one in braces, does not match.
bool isRequestId(const QString& id) {
    static const QRegularExpression uuid(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return uuid.match(id).hasMatch();
}

// A failed assertion leaves only this helper: it marks the test as failed, but the caller goes on.
// Cases without a secret pass an empty string, so that what an earlier case stored does not carry
// over.
void saveSecret(const QString& value, const QString& account, const QString& service) {
    ASSERT_TRUE(runTask(Keychain::save(value, account, service))) << account.toStdString();
}

class Startup : public ModelTest {
  protected:
    // Builds the model without starting it, which leaves room for a test to act between
    // construction and start(). Environment, settings and keyring are prepared before this call.
    void makeModel() { model_.emplace(); }

    // A stand-in engine answering these methods with one line each ("$ID": the request's id).
    void useStub(const QList<std::pair<const char*, const char*>>& answers) {
        // One pair becomes {"agent.hello": {"lines": ["..."]}}: each method maps to an object
        // whose list holds its single answer line.
        Json script = Json::object();
        for (const auto& [method, line] : answers) script[method] = {{"lines", {line}}};
        // Callers do this before makeModel(), ahead of the launch of the engine that is to be
        // replaced.
        sandbox_.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
        sandbox_.setEnvironment("STUB_SCRIPT", QByteArray::fromStdString(script.dump()));
    }

    // The values are the whole content of the file, not a change to it; tests call this before
    // building the model that is to read them.
    void writeSettings(const Json& values) {
        const QString path = SettingsFile().path();
        // The settings directory may not exist yet in the sandbox; mkpath also succeeds when it
        // does.
        QDir().mkpath(QFileInfo(path).absolutePath());
        sandbox_.writeFile(path, QByteArray::fromStdString(values.dump()));
    }

    // An executable where the engine looks for the assistant by itself.
    void installAssistantDummy() {
        const QString bin = sandbox_.home() + "/.local/bin";
        QDir().mkpath(bin);
        sandbox_.writeFile(bin + "/claude", "#!/bin/sh\nexit 0\n");
        // Being found takes an executable file, so the owner's execute bit is set after writing.
        // The call replaces the whole mode, leaving read, write and execute for the owner and
        // nothing for others.
        QFile::setPermissions(bin + "/claude", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    }

    // The methods sent from the index `from` of the log on.
    QStringList methodsFrom(qsizetype from) const { return sandbox_.log().methods().mid(from); }

    // Kills the engine that runs now and waits for the next one to be configured, or, when
    // no relaunch is expected, for the restart delay to pass.
    void killEngine() {
        // The log keeps the ids of earlier engines too, so the last one is the engine that runs
        // now.
        const auto pids = sandbox_.log().enginePids();
        ASSERT_FALSE(pids.isEmpty());
        ASSERT_TRUE(killDescendant(pids.last()));
    }
};

// Nothing is stored and no assistant is installed here, so this is the plain sequence: greeting,
// AI state, AI cleared, accounts, repository list. Other tests compare against the same order.
TEST_F(Startup, AFreshStartGreetsConfiguresAndLoadsInOrder) {
    makeModel();
    runTask(model().start());

    const auto log = sandbox_.log();
    ASSERT_EQ(log.engineArguments().size(), 1);
    EXPECT_EQ(log.engineArguments().first(), QStringList({"--data-dir", sandbox_.engineDataDir()}));
    const auto requests = log.requests();
    ASSERT_FALSE(requests.isEmpty());
    const Json& hello = requests.first().message;
    // The id is new for each request, so its form is checked here and its value is copied into the
    // expected message below. That comparison is exact: a surplus field would fail it.
    EXPECT_TRUE(isRequestId(requests.first().id()));
    EXPECT_EQ(hello, Json({{"jsonrpc", "2.0"},
                           {"id", requests.first().id().toStdString()},
                           {"method", "agent.hello"},
                           {"params", Json::object()}}));
    EXPECT_EQ(log.methods(), QStringList({"agent.hello", "ai.status", "ai.clear",
                                          "accounts.configure", "repo.list"}));
    // The accounts are sent even when there are none, as an empty list rather than by leaving the
    // request out.
    EXPECT_EQ(log.requests("accounts.configure").first().params(),
              Json({{"accounts", Json::array()}}));
    EXPECT_EQ(log.requests("repo.list").first().params(), Json::object());

    ASSERT_TRUE(model().hello());
    EXPECT_TRUE(model().hello()->git.available);
    EXPECT_FALSE(model().startupError());
    EXPECT_TRUE(model().recentsLoaded());
    EXPECT_FALSE(model().claudeCodeAvailable());
    EXPECT_FALSE(model().aiConfigured());
    EXPECT_FALSE(model().githubUser());

    // Again, as a second window or "Reintentar" does: the same engine, greeted again.
    QSignalSpy hellos(&model(), &AppModel::helloChanged);
    runTask(model().start());
    const auto again = sandbox_.log();
    EXPECT_EQ(again.engineArguments().size(), 1) << "one engine";
    EXPECT_EQ(again.requests("agent.hello").size(), 2);
    // The first start sent five requests, at indices 0 to 4, so the log from index 5 on must be
    // the same five again. A request added to the start changes this number as well.
    EXPECT_EQ(again.methods().mid(5), log.methods());
    // The spy was created after the first start, so it counts the second greeting alone.
    EXPECT_EQ(hellos.count(), 1);
}

// The app launches its engine while the first window is built; the window's start then finds
// it running and greets it, in the usual order.
TEST_F(Startup, AnEngineLaunchedAheadSendsNothingAndIsGreetedByTheStart) {
    makeModel();
    model().launchEngine();
    EXPECT_TRUE(model().agent().isRunning());
    // The process counts as running before it has necessarily written to the log, so its entry is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !sandbox_.log().enginePids().isEmpty(); }));
    // Gives an unwanted request time to reach the log; without the pause the empty list could be
    // seen merely because the check came too early.
    settle(200ms);
    EXPECT_EQ(sandbox_.log().methods(), QStringList()) << "nothing before the start";

    runTask(model().start());
    const auto log = sandbox_.log();
    EXPECT_EQ(log.engineArguments().size(), 1) << "the launched engine is the one greeted";
    EXPECT_EQ(log.methods(), QStringList({"agent.hello", "ai.status", "ai.clear",
                                          "accounts.configure", "repo.list"}));
    EXPECT_FALSE(model().startupError());
    EXPECT_TRUE(model().recentsLoaded());
}

TEST_F(Startup, StartUpErrorsAreKeptInTheModel) {
    struct Case {
        const char* what;
        // Runs before the model is built, since it decides which engine the model will launch.
        std::function<void()> prepare;
        QString startupError;  // "%1": the launch failure's program
        QStringList sent;
    };
    const QList<Case> cases = {
        {"the engine says Git is missing: the rest still loads",
         [this] {
             useStub({{"agent.hello", kGreetingWithoutGit}});
         },
         QString::fromUtf8(kNoGitText),
         {"agent.hello", "ai.status", "ai.clear", "accounts.configure", "repo.list"}},
        {"the engine cannot be launched",
         [this] { sandbox_.setEnvironment("LUMVANE_AGENT_PATH", QByteArray("/nonexistent")); },
         "No se pudo iniciar el motor «/nonexistent»",
         {}},
    };
    for (const Case& c : cases) {
        // All cases share one sandbox and one growing log. After the first case has sent its five
        // requests, the second starts counting at 5 and must find nothing from there on.
        const qsizetype before = sandbox_.log().methods().size();
        c.prepare();
        makeModel();
        runTask(model().start());
        // An assertion rather than an expectation, because the next check dereferences the
        // optional.
        ASSERT_TRUE(model().startupError()) << c.what;
        // Only the beginning is compared, so a launch failure may add its cause after the
        // program's path.
        EXPECT_TRUE(model().startupError()->startsWith(c.startupError))
            << c.what << ": " << model().startupError()->toStdString();
        EXPECT_EQ(methodsFrom(before), c.sent) << c.what;
        // The list counts as loaded exactly in the case where requests went out: missing Git does
        // not hold it back, an engine that cannot be launched does.
        EXPECT_EQ(model().recentsLoaded(), !c.sent.isEmpty()) << c.what;
        // Ends this model, and its use of the engine, before the next case changes the
        // environment.
        model_.reset();
    }
}

// Each case sets up the assistant, the keyring and the settings file, starts a new model, and
// checks three results: the request sent, the settings left on disk and the state kept in the
// model.
TEST_F(Startup, TheAISettingsDecideWhatTheEngineIsSent) {
    const QString ai = Keychain::aiService();
    struct Case {
        const char* what;
        Json settings;
        bool assistantFound;
        std::optional<QString> key;  // in the keyring under the provider the case names
        // Named even in cases without a key, because the account is then overwritten with an empty
        // value.
        const char* keyAccount;
        Json sent;  // the params of "ai.configure", or null for "ai.clear"
        // Compared with the whole file, so it also shows that the start writes nothing unasked.
        // Only the first run with the assistant found adds settings.
        Json settingsAfter;
        std::optional<QString> configError;
    };
    // A missing "aiEnabled" is what makes a first run; a stored false is a choice and is
    // respected. With the provider "foo", the key and model of OpenAI are sent, yet "foo" stays in
    // the file. "baseUrl" is sent for the custom provider alone.
    const QList<Case> cases = {
        {"first run without the assistant: nothing stored", Json::object(), false, std::nullopt,
         "openai", nullptr, Json::object(), std::nullopt},
        {"first run with the assistant found",
         Json::object(),
         true,
         std::nullopt,
         "openai",
         {{"provider", "claude-code"}, {"apiKey", ""}, {"model", ""}},
         {{"aiProvider", "claude-code"}, {"aiEnabled", true}},
         std::nullopt},
        {"a stored false stops the first-run rule",
         {{"aiEnabled", false}},
         true,
         std::nullopt,
         "openai",
         nullptr,
         {{"aiEnabled", false}},
         std::nullopt},
        {"an unknown provider configures OpenAI",
         {{"aiProvider", "foo"}, {"aiEnabled", true}, {"aiModel.openai", "gpt-prueba"}},
         false,
         "sk-openai",
         "openai",
         {{"provider", "openai"}, {"apiKey", "sk-openai"}, {"model", "gpt-prueba"}},
         {{"aiProvider", "foo"}, {"aiEnabled", true}, {"aiModel.openai", "gpt-prueba"}},
         std::nullopt},
        {"OpenRouter sends no base address even when one is stored",
         {{"aiProvider", "openrouter"}, {"aiEnabled", true}, {"aiBaseURL", "https://x.test/v1"}},
         false,
         "sk-or",
         "openrouter",
         {{"provider", "openrouter"}, {"apiKey", "sk-or"}, {"model", ""}},
         {{"aiProvider", "openrouter"}, {"aiEnabled", true}, {"aiBaseURL", "https://x.test/v1"}},
         std::nullopt},
        {"custom sends an empty base address when none is stored; the refusal is kept",
         {{"aiProvider", "custom"}, {"aiEnabled", true}, {"aiModel.custom", "m"}},
         false,
         "sk-custom",
         "custom",
         {{"provider", "custom"}, {"apiKey", "sk-custom"}, {"model", "m"}, {"baseUrl", ""}},
         {{"aiProvider", "custom"}, {"aiEnabled", true}, {"aiModel.custom", "m"}},
         "Indica la URL del servicio compatible con OpenAI."},
        {"custom with its stored base address",
         {{"aiProvider", "custom"},
          {"aiEnabled", true},
          {"aiModel.custom", "m"},
          {"aiBaseURL", "http://127.0.0.1:9/v1"}},
         false,
         "sk-custom",
         "custom",
         {{"provider", "custom"},
          {"apiKey", "sk-custom"},
          {"model", "m"},
          {"baseUrl", "http://127.0.0.1:9/v1"}},
         {{"aiProvider", "custom"},
          {"aiEnabled", true},
          {"aiModel.custom", "m"},
          {"aiBaseURL", "http://127.0.0.1:9/v1"}},
         std::nullopt},
        {"OpenAI switched on without a key clears the engine's",
         {{"aiProvider", "openai"}, {"aiEnabled", true}},
         false,
         std::nullopt,
         "openai",
         nullptr,
         {{"aiProvider", "openai"}, {"aiEnabled", true}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The dummy of an earlier case would otherwise still be found. Removing a file that is not
        // there only returns false.
        QFile::remove(sandbox_.home() + "/.local/bin/claude");
        if (c.assistantFound) installAssistantDummy();
        // The keyring outlives each case. The fourth case stores "sk-openai", and the last one,
        // OpenAI without a key, holds only because this line overwrites it.
        saveSecret(c.key.value_or(QString()), c.keyAccount, ai);
        writeSettings(c.settings);
        const qsizetype before = sandbox_.log().requests().size();

        makeModel();
        runTask(model().start());

        const auto sent = sandbox_.log().requests().mid(before);
        // Either method settles the AI configuration, so the first of them after this case's
        // starting index is taken; "ai.status" comes earlier and is passed over.
        const auto configure = std::find_if(sent.begin(), sent.end(), [](const auto& r) {
            return r.method() == "ai.configure" || r.method() == "ai.clear";
        });
        // Must stop the test here, since the checks below dereference the iterator.
        ASSERT_NE(configure, sent.end()) << c.what;
        if (c.sent.is_null()) {
            EXPECT_EQ(configure->method(), "ai.clear") << c.what;
        } else {
            EXPECT_EQ(configure->method(), "ai.configure") << c.what;
            EXPECT_EQ(configure->params(), c.sent) << c.what;
        }
        EXPECT_EQ(model().claudeCodeAvailable(), c.assistantFound) << c.what;
        // Read from disk rather than from the model, to see what was really stored. A missing file
        // counts as an empty object; text that does not parse gives a discarded value instead of
        // an exception and fails the comparison.
        QFile stored(model().settings().path());
        const Json after = stored.open(QIODevice::ReadOnly)
                               ? Json::parse(stored.readAll().toStdString(), nullptr, false)
                               : Json::object();
        EXPECT_EQ(after, c.settingsAfter) << c.what;
        // Sending is not enough. Custom without a base address does send "ai.configure", but the
        // engine refuses it, so the error is kept and the AI does not count as configured.
        const bool accepted = !c.sent.is_null() && !c.configError;
        EXPECT_EQ(model().aiConfigured(), accepted) << c.what;
        EXPECT_EQ(model().aiConfigError(), c.configError) << c.what;
        model_.reset();
    }
}

// Both configurations need a keyring item here; the keyring takes the calls and never answers.
TEST_F(Startup, AKeyringThatNeverAnswersHoldsBackNeitherTheRepositoryListNorTheStart) {
    testing::SilentKeyring keyring(sandbox_);
    ASSERT_TRUE(keyring.ready());
    // A first model opens a repository through the engine, so that the list has one entry, and is
    // then dropped. The second model has to load that entry by itself.
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    ASSERT_TRUE(runTask(model().agent().call(requests::repoOpen(root))).ok());
    model_.reset();

    // The user name makes the accounts need a token, and the enabled provider needs its key, so
    // both configurations go to the keyring.
    writeSettings({{"githubUsername", "ana"}, {"aiEnabled", true}, {"aiProvider", "openai"}});
    const qsizetype before = sandbox_.log().methods().size();
    // Built directly because makeModel() passes no options; the short limit keeps the test from
    // waiting long for a keyring that stays silent.
    model_.emplace(AppModelOptions{.keyringTimeLimit = 300ms});
    // The list is asked for before the first keyring call; the keyring is then given up on
    // at its time limit, and the start ends as without secrets.
    runTask(model().start());
    // In a fresh start "repo.list" comes last. Here it overtakes the two requests that wait for
    // the keyring, which follow once the time limit has passed.
    EXPECT_EQ(methodsFrom(before), QStringList({"agent.hello", "ai.status", "repo.list", "ai.clear",
                                                "accounts.configure"}));
    EXPECT_TRUE(model().recentsLoaded());
    ASSERT_EQ(model().recents().size(), 1);
    EXPECT_EQ(model().recents().first().path, root);
    // The stored user name alone is not sent: without its token there is no account. Running out
    // of time is not a start-up error either.
    EXPECT_EQ(sent("accounts.configure").last().params(), Json({{"accounts", Json::array()}}));
    EXPECT_FALSE(model().githubUser());
    EXPECT_FALSE(model().aiConfigured());
    EXPECT_FALSE(model().startupError());
}

// The user name is in the settings in both cases and only the token differs, so the token decides
// both what the engine gets and which user the model shows.
TEST_F(Startup, TheGitHubAccountGoesWithItsToken) {
    struct Case {
        const char* what;
        std::optional<QString> token;
        Json accounts;
        std::optional<QString> user;
    };
    const QList<Case> cases = {
        {"a user name without a token", std::nullopt, Json::array(), std::nullopt},
        {"a user name and its token", "ghp_secreto",
         Json::array({{{"kind", "github"},
                       {"host", "github.com"},
                       {"username", "ana"},
                       {"token", "ghp_secreto"}}}),
         "ana"},
    };
    for (const Case& c : cases) {
        saveSecret(c.token.value_or(QString()), Keychain::githubAccount(),
                   Keychain::accountService());
        writeSettings({{"githubUsername", "ana"}});
        const qsizetype before = sent("accounts.configure").size();
        makeModel();
        runTask(model().start());
        const auto requests = sent("accounts.configure");
        // Exactly one more than before: each start configures the accounts once, and the last
        // request is therefore this case's own.
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        EXPECT_EQ(requests.last().params(), Json({{"accounts", c.accounts}})) << c.what;
        EXPECT_EQ(model().githubUser(), c.user) << c.what;
        model_.reset();
    }
}

TEST_F(Startup, ARelaunchedEngineIsConfiguredAgainAndRefreshed) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    makeModel();
    // Twice: the handlers are replaced, not added.
    runTask(model().start());
    runTask(model().start());
    runTask(model().open(root));
    // The refresh expected after each relaunch is that of an open repository, so the test makes no
    // sense without one.
    ASSERT_TRUE(model().repo());

    // A relaunched engine gets neither "agent.hello" nor "repo.list": only the configuration is
    // repeated, followed by the refresh of the open repository.
    const QStringList reconfigured =
        QStringList({"ai.status", "ai.clear", "accounts.configure"}) + kRefreshMethods;
    for (int relaunch = 1; relaunch <= 3; ++relaunch) {
        const qsizetype before = sandbox_.log().methods().size();
        killEngine();
        // The kill itself does not wait for a new engine. This waits until enough requests were
        // sent and the last one was answered, so that the next round does not kill an engine still
        // at work.
        ASSERT_TRUE(waitUntil([&] {
            return methodsFrom(before).size() >= reconfigured.size() &&
                   !sandbox_.log().requests().isEmpty() &&
                   sandbox_.log().answerTo(sandbox_.log().requests().last().id());
        })) << relaunch;
        // The wait ends as soon as the count is reached; the pause lets surplus requests, as from
        // handlers added twice, show up before the exact comparison.
        settle(200ms);
        EXPECT_EQ(methodsFrom(before), reconfigured) << "relaunch " << relaunch;
        // The first launch plus one process per relaunch: 2, 3 and then 4.
        EXPECT_EQ(sandbox_.log().enginePids().size(), relaunch + 1);
    }
    EXPECT_TRUE(model().hello()) << "the first greeting stays";

    // A fourth exit within the minute is not relaunched.
    killEngine();
    // Leaves time for a relaunch to appear; the count must stay at 4, the first engine and its
    // three relaunches.
    settle(1500ms);
    EXPECT_EQ(sandbox_.log().enginePids().size(), 4);
    // Clears whatever error the exits left, so that the one checked below comes from this open().
    model().setError(std::nullopt);
    runTask(model().open(root));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->message, "El motor de Lumvane no está en ejecución.");
}

// The real engine does not take an assistant path yet; a stand-in accepts it.
TEST_F(Startup, TheAssistantPathGoesOnceToEachEngineProcess) {
    useStub({{"agent.hello", kGreetingWithGit}, {"claude.setPath", kOkAnswer}});
    writeSettings({{"claudeEnabled", true}, {"claudePath", "/opt/claude/bin/claude"}});
    makeModel();
    // The store belongs to the model and stays the same across engine launches, so the reference
    // holds as long as the model is not replaced.
    ClaudeStore& chats = model().claude();

    runTask(model().start());
    ASSERT_EQ(sent("claude.setPath").size(), 1);
    EXPECT_EQ(sent("claude.setPath").first().params(), Json({{"path", "/opt/claude/bin/claude"}}));

    chats.insertForTesting("chat-1", "repo-1", true);
    runTask(model().start());
    EXPECT_EQ(sent("claude.setPath").size(), 1) << "a second start keeps the running chats";
    EXPECT_EQ(chats.chats().size(), 1);

    killEngine();
    // The count covers the whole log: one request from the first engine and one from its
    // successor, sent without another start().
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == 2; }))
        << "the relaunched engine gets the path again";
    EXPECT_TRUE(chats.chats().isEmpty()) << "the old engine's chats are gone";
    // The relaunch has already given the path to this process, so a start adds nothing and the
    // count stays at 2.
    runTask(model().start());
    EXPECT_EQ(sent("claude.setPath").size(), 2);

    // Asked for directly, as the settings do, it always goes.
    runTask(model().configureClaude());
    EXPECT_EQ(sent("claude.setPath").size(), 3);
}

TEST_F(Startup, SwitchingTheAssistantOffClosesEveryChat) {
    struct Case {
        bool on;
        Screen screen;
        // Two chats are inserted per case, with different flags, and switching off closes both: 2.
        // Switching on closes none and sends the path once instead.
        qsizetype closes;
        qsizetype setPaths;
        // Only the Code screen is left for Home when the assistant goes; History stays where it
        // is.
        Screen screenAfter;
    };
    const QList<Case> cases = {
        {false, Screen::Code, 2, 0, Screen::Home},
        {false, Screen::History, 2, 0, Screen::History},
        {true, Screen::Code, 0, 1, Screen::Code},
    };
    startModel();
    for (const Case& c : cases) {
        // The log runs on through all cases, so each one compares the growth of the counts and not
        // the totals.
        const qsizetype closes = sent("claude.close").size();
        const qsizetype setPaths = sent("claude.setPath").size();
        model().claude().insertForTesting("a", "r1", true);
        model().claude().insertForTesting("b", "r2", false);
        model().setScreen(c.screen);
        // The second case switches off what the first already switched off, and its new chats must
        // be closed all the same.
        runTask(model().setClaudeEnabled(c.on));
        EXPECT_EQ(model().claudeEnabled(), c.on);
        // The choice must reach the stored settings too, not only the running model.
        EXPECT_EQ(model().settings().readBool("claudeEnabled").get(), c.on);
        EXPECT_EQ(sent("claude.close").size() - closes, c.closes);
        EXPECT_EQ(sent("claude.setPath").size() - setPaths, c.setPaths);
        EXPECT_EQ(model().screen(), c.screenAfter);
    }
}

TEST_F(Startup, ProgressMovesOnlyTheBannerOfItsOperation) {
    const QString origin = sandbox_.makeRepository("origen", {{"a.txt", "uno\n"}});
    const QString bare = sandbox_.root() + "/bare.git";
    sandbox_.git(sandbox_.root(), {"clone", "-q", "--bare", origin, bare});
    makeModel();
    // Twice: the handler is replaced, not added, so each notification changes the banner once.
    runTask(model().start());
    runTask(model().start());

    struct Case {
        const char* what;
        std::optional<QString> bannerId;  // none: no banner; "$CLONE": the clone's id
        bool moves;
    };
    const QList<Case> cases = {
        {"no banner shown", std::nullopt, false},
        {"the banner of another operation", "00000000-0000-0000-0000-0000000000AA", false},
        {"the banner of the clone", "$CLONE", true},
    };
    for (const Case& c : cases) {
        // Chosen before the call so that the banner can carry it. The clone is then sent under
        // this id, and its progress notes name it as their "operationId".
        const QString cloneId = newRequestId();
        std::optional<ProgressInfo> banner;
        if (c.bannerId) {
            // The 40 % and the texts are a known starting state, which shows afterwards what a
            // note replaced and what it left alone.
            banner = ProgressInfo{*c.bannerId == "$CLONE" ? cloneId : *c.bannerId, "Prueba",
                                  "Antes", 40, true};
        }
        // Set before the spy and the handler are connected, so that this change is not counted as
        // one of the clone's.
        access().setProgress(banner);
        QList<std::optional<ProgressInfo>> seen;
        QSignalSpy changes(&model(), &AppModel::progressChanged);
        // The spy only counts. The state is copied at each signal, because afterwards the model
        // would show just the last one.
        auto connection = QObject::connect(&model(), &AppModel::progressChanged,
                                           [&] { seen.append(model().progress()); });

        // The index of the case, 0 to 2, gives each clone its own destination. It can be taken
        // from the address because the loop variable refers to the list's element itself.
        const QString dest = sandbox_.root() + "/work/copia-" + QString::number(&c - cases.data());
        auto cloned =
            runTask(model().agent().call(requests::repoClone("file://" + bare, dest), cloneId));
        ASSERT_TRUE(cloned.ok()) << c.what;
        // Delivers what is still queued after the answer, so that late changes are seen before the
        // handler is disconnected.
        QCoreApplication::processEvents();
        // The handler refers to a list that lives for one round only, so it must be gone before
        // the next.
        QObject::disconnect(connection);

        QList<Json> notes;
        const auto log = sandbox_.log();
        for (const auto& message : log.messages()) {
            // Keeps what the engine sent about this clone; notes of earlier clones are in the same
            // log under other ids.
            if (!message.toEngine && message.method() == "operation.progress" &&
                message.params().value("operationId", "") == cloneId.toStdString())
                notes.append(message.params());
        }
        // Without any note, the cases that expect no change would pass without showing anything.
        ASSERT_FALSE(notes.isEmpty()) << c.what;
        if (!c.moves) {
            EXPECT_EQ(changes.count(), 0) << c.what;
            EXPECT_EQ(model().progress(), banner) << c.what;
            continue;
        }
        // Also guards the loop below, which reads both lists by the same index.
        ASSERT_EQ(seen.size(), notes.size()) << c.what << ": one change per notification";
        for (qsizetype i = 0; i < notes.size(); ++i) {
            ASSERT_TRUE(seen[i]) << c.what;
            EXPECT_EQ(seen[i]->stage, QString::fromStdString(notes[i]["stage"].get<std::string>()))
                << c.what;
            // A null or absent percent becomes an empty optional, so a note without one must clear
            // the earlier value and not keep it.
            const std::optional<qint64> percent =
                notes[i]["percent"].is_null() ? std::nullopt
                                              : std::optional(notes[i]["percent"].get<qint64>());
            EXPECT_EQ(seen[i]->percent, percent) << c.what;
            // The title is not part of the comparison with the note: it stays the one the banner
            // was given.
            EXPECT_EQ(seen[i]->title, "Prueba") << c.what;
        }
        // Progress goes out a few times a second: a small clone may tell only
        // its last stage, whose percent replaces the 40 % as a note without one
        // would.
        EXPECT_NE(seen.first()->percent, std::optional<qint64>(40))
            << "the first note removes the 40 %";
    }
}

}  // namespace
}  // namespace lumvane::app
