// The GitHub account and publishing through the model, with the engine's fake GitHub on
// loopback and the real keyring (each case in its own keyring session).
#include <gtest/gtest.h>

#include <functional>

#include <QElapsedTimer>

#include "Lumvane/Keychain.h"
#include "apptesting/ModelFixture.h"
#include "apptesting/SilentKeyring.h"
#include "testing/fake_github.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using lumvane::testing::FakeGithub;
using testing::runTask;
using testing::waitUntil;

class Accounts : public ModelTest {
  protected:
    // The engine reaches the fake for GitHub's web site and its REST paths.
    void useGithub(const FakeGithub& github) {
        sandbox_.setEnvironment("LUMVANE_GITHUB_WEB", QByteArray::fromStdString(github.web()));
        sandbox_.setEnvironment("LUMVANE_GITHUB_API", QByteArray::fromStdString(github.api()));
    }

    static std::optional<QString> storedToken() {
        return runTask(Keychain::read(Keychain::githubAccount(), Keychain::accountService()));
    }

    std::optional<QString> storedName() {
        return model().settings().readText("githubUsername").get();
    }

    QString failureText(const CallError& error) { return describe(error); }
};

TEST_F(Accounts, ATokenSignInKeepsTheTrimmedTokenAndDisconnectingForgetsIt) {
    FakeGithub github(Json{{"tokens", {{"tok", "ana"}}}});
    useGithub(github);
    startModel();

    const auto signedIn = runTask(model().githubUseToken("tok\n"));
    ASSERT_TRUE(signedIn.ok()) << failureText(signedIn.error()).toStdString();
    EXPECT_EQ(sent("accounts.verify").first().params(), Json({{"token", "tok"}}));
    EXPECT_EQ(storedToken(), "tok");
    EXPECT_EQ(storedName(), "ana");
    EXPECT_EQ(model().githubUser(), "ana");
    EXPECT_TRUE(sent("accounts.configure").isEmpty()) << "the engine keeps the account itself";

    // The next start hands the kept account to the engine.
    {
        AppModel next;
        runTask(next.start());
        EXPECT_EQ(sent("accounts.configure").last().params(), Json({{"accounts",
                                                                     {{{"kind", "github"},
                                                                       {"host", "github.com"},
                                                                       {"username", "ana"},
                                                                       {"token", "tok"}}}}}));
        EXPECT_EQ(next.githubUser(), "ana");
    }

    // Another model with no engine running still forgets the account here.
    AppModel stopped;
    runTask(stopped.githubDisconnect());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(storedName(), std::nullopt);
    EXPECT_EQ(stopped.githubUser(), std::nullopt);

    runTask(model().githubDisconnect());
    EXPECT_EQ(model().githubUser(), std::nullopt);
    EXPECT_EQ(sent("accounts.configure").last().params(), Json({{"accounts", Json::array()}}));
}

TEST_F(Accounts, CancellingTheDeviceWaitStopsItsOwnRequestAndKeepsNothing) {
    // The fake answers "authorization_pending" until the wait is cancelled.
    FakeGithub github;
    useGithub(github);
    startModel();

    model().cancelGitHubLogin();
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_TRUE(sent("operation.cancel").isEmpty()) << "nothing to cancel";

    const auto code = runTask(model().githubDeviceStart());
    ASSERT_TRUE(code.ok()) << failureText(code.error()).toStdString();
    EXPECT_EQ(code.value().userCode, "WDJB-MJHT");

    auto waiting = model().githubDeviceWait();
    ASSERT_TRUE(model().githubLoginOp());
    const QString waitId = *model().githubLoginOp();
    ASSERT_TRUE(waitUntil(
        [&] { return !github.requests_to("POST", "/login/oauth/access_token").empty(); }));
    model().cancelGitHubLogin();
    const auto waited = runTask(std::move(waiting));

    ASSERT_FALSE(waited.ok());
    ASSERT_TRUE(asAgentError(waited.error()));
    EXPECT_EQ(asAgentError(waited.error())->kind, "CANCELLED");
    EXPECT_EQ(sent("accounts.githubDeviceWait").first().id(), waitId);
    EXPECT_EQ(sent("operation.cancel").first().params(),
              Json({{"operationId", waitId.toStdString()}}));
    EXPECT_EQ(model().githubLoginOp(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(storedName(), std::nullopt);
    EXPECT_EQ(model().githubUser(), std::nullopt);
}

TEST_F(Accounts, WithoutAKeyringTheSignInFailsAndTheEngineForgetsTheAccount) {
    FakeGithub github(Json{{"tokens", {{"tok", "ana"}}}});
    useGithub(github);
    sandbox_.setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                            ("unix:path=" + sandbox_.root() + "/no-bus").toUtf8());
    startModel();

    const auto signedIn = runTask(model().githubUseToken("tok"));
    ASSERT_FALSE(signedIn.ok());
    EXPECT_EQ(
        signedIn.error(),
        CallError(AgentError{"INTERNAL", "No se pudo guardar la cuenta en el llavero del sistema.",
                             std::nullopt}));
    EXPECT_EQ(storedName(), std::nullopt);
    EXPECT_EQ(model().githubUser(), std::nullopt);
    EXPECT_EQ(sent("accounts.configure").last().params(), Json({{"accounts", Json::array()}}));
    // The engine no longer has an account to publish with.
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    open(root);
    const auto info = runTask(model().publishInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->blocker, "noAccount");
}

TEST_F(Accounts, AKeyringThatNeverAnswersEndsEachSignInWithTheKeyringError) {
    FakeGithub github(
        Json{{"tokens", {{"tok", "ana"}, {"gho_ana", "ana"}}},
             {"routes",
              {{"POST /login/oauth/access_token",
                {{{"status", 200},
                  {"json", {{"access_token", "gho_ana"}, {"token_type", "bearer"}}}}}}}}});
    useGithub(github);
    testing::SilentKeyring keyring(sandbox_);
    ASSERT_TRUE(keyring.ready());
    startModel(AppModelOptions{.keyringTimeLimit = 300ms});

    const struct {
        const char* what;
        std::function<CallResult<Done>()> signIn;
    } cases[] = {
        {"a personal token", [&] { return runTask(model().githubUseToken("tok")); }},
        {"a confirmed device code",
         [&] {
             EXPECT_TRUE(runTask(model().githubDeviceStart()).ok());
             return runTask(model().githubDeviceWait());
         }},
    };
    for (const auto& c : cases) {
        // The service's own bus gives up on a call only after 25 s; each sign-in is far below.
        QElapsedTimer took;
        took.start();
        const CallResult<Done> signedIn = c.signIn();
        EXPECT_LT(took.elapsed(), 10000) << c.what;
        ASSERT_FALSE(signedIn.ok()) << c.what;
        EXPECT_EQ(signedIn.error(),
                  CallError(AgentError{"INTERNAL",
                                       "No se pudo guardar la cuenta en el llavero del sistema.",
                                       std::nullopt}))
            << c.what;
        EXPECT_EQ(storedName(), std::nullopt) << c.what;
        EXPECT_EQ(model().githubUser(), std::nullopt) << c.what;
        EXPECT_EQ(sent("accounts.configure").last().params(), Json({{"accounts", Json::array()}}))
            << c.what;
    }
}

TEST_F(Accounts, APublishRefusedByGithubStillRefreshesAndLeavesNoBanner) {
    FakeGithub github(Json{{"tokens", {{"tok", "ana"}}}, {"existing", {"ana/uno"}}});
    useGithub(github);
    startModel();
    ASSERT_TRUE(runTask(model().githubUseToken("tok")).ok());
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    open(root);

    const auto info = runTask(model().publishInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->username, "ana");
    EXPECT_EQ(info->suggestedName, "uno");

    QList<ProgressInfo> banners;
    QObject::connect(&model(), &AppModel::progressChanged, [&] {
        if (model().progress()) banners.append(*model().progress());
    });
    const auto published = runTask(model().publish("uno", "", false));
    ASSERT_FALSE(published.ok());
    EXPECT_FALSE(model().working());
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().error()) << "the publish sheet shows it";
    EXPECT_EQ(sent("repo.status").size(), 1);
    ASSERT_EQ(banners.size(), 1);
    EXPECT_EQ(banners[0].title, "Publicando en GitHub");
    EXPECT_TRUE(banners[0].cancellable);
    EXPECT_EQ(sent("remote.publish").first().id(), banners[0].opId);

    access().setRepo(std::nullopt);
    EXPECT_FALSE(runTask(model().publishInfo()));
    EXPECT_FALSE(model().error());
}

}  // namespace
}  // namespace lumvane::app
