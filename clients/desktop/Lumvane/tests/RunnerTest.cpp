// Engine calls through the model and the action runner, against the real engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include "apptesting/ModelFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

bool isRequestId(const QString& id) {
    static const QRegularExpression uuid(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return uuid.match(id).hasMatch();
}

class Runner : public ModelTest {};

// Made outside the coroutines: braced lists of literals miscompile inside them with this
// compiler.
CallError staleToken() {
    return AgentError{"STALE_PREVIEW", "La vista previa ha caducado.", std::nullopt};
}

TEST_F(Runner, TheWrapperAddsTheOpenRepositoryUnlessNamed) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    const RepoInfo info = open(root);

    struct Case {
        const char* what;
        bool repositoryOpen;
        Json params;
        std::optional<QString> sentId;
        std::optional<QString> shownError;
    };
    const QList<Case> cases = {
        {"the open repository is added", true, Json::object(), info.id, std::nullopt},
        {"an explicit id goes out unchanged",
         true,
         {{"repositoryId", "00000000000000ff"}},
         "00000000000000ff",
         "Repositorio desconocido. Ábrelo de nuevo."},
        {"with none open nothing is added", false, Json::object(), std::nullopt,
         "Falta el parámetro «repositoryId»."},
    };
    for (const Case& c : cases) {
        access().setRepo(c.repositoryOpen ? std::optional<RepoInfo>(info) : std::nullopt);
        model().setError(std::nullopt);
        const Json params = c.params;
        const bool succeeded =
            runTask(model().perform(false, [this, params]() -> QCoro::Task<Outcome> {
                auto status = co_await access().call<std::optional<RepoStatus>>(
                    QString::fromLatin1("repo.status"), params);
                if (!status.ok()) co_return status.error();
                co_return completed();
            }));
        const auto requests = sent("repo.status");
        ASSERT_FALSE(requests.isEmpty()) << c.what;
        const Json& sentParams = requests.last().params();
        if (c.sentId) {
            EXPECT_EQ(sentParams.value("repositoryId", ""), c.sentId->toStdString()) << c.what;
        } else {
            EXPECT_FALSE(sentParams.contains("repositoryId")) << c.what;
        }
        EXPECT_EQ(succeeded, !c.shownError) << c.what;
        EXPECT_EQ(model().error() ? std::optional<QString>(model().error()->message) : std::nullopt,
                  c.shownError)
            << c.what;
    }
    for (const auto& request : sandbox_.log().requests())
        EXPECT_TRUE(isRequestId(request.id())) << request.id().toStdString();
}

TEST_F(Runner, AnEngineErrorShowsThenTheRefreshErrorReplacesIt) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    open(root);
    ASSERT_TRUE(QDir(root).removeRecursively());

    QList<std::pair<QString, bool>> shown;  // each error set, and `working` at that moment
    QObject::connect(&model(), &AppModel::errorChanged, [&] {
        shown.append({model().error() ? model().error()->message : QString(), model().working()});
    });
    // Braced lists of literals do not compile inside a coroutine with this compiler.
    const Json unknownRepository = {{"repositoryId", "00000000000000ff"},
                                    {"paths", Json::array({"a.txt"})}};
    const bool succeeded =
        runTask(model().perform(true, [this, unknownRepository]() -> QCoro::Task<Outcome> {
            auto reply =
                co_await access().call<OK>(QString::fromLatin1("changes.stage"), unknownRepository);
            if (!reply.ok()) co_return reply.error();
            co_return completed();
        }));
    EXPECT_FALSE(succeeded);
    const QString gone = QString("La carpeta «%1» no existe.").arg(root);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].first, "Repositorio desconocido. Ábrelo de nuevo.");
    EXPECT_EQ(shown[1], std::make_pair(gone, true)) << "the refresh runs while still working";
    EXPECT_FALSE(model().working());
    EXPECT_FALSE(model().repo());
}

TEST_F(Runner, ACancelledBodyShowsNothingStillRefreshesAndFails) {
    // An ssh remote whose connection never answers keeps the fetch running until cancelled.
    const QString hang = sandbox_.root() + "/hang.sh";
    const QString started = sandbox_.root() + "/ssh-started";
    // It reads until git goes away, so nothing outlives the cancelled fetch.
    sandbox_.writeFile(hang, ("#!/bin/sh\ntouch '" + started + "'\ncat >/dev/null\n").toUtf8());
    QFile::setPermissions(hang, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sandbox_.setEnvironment("GIT_SSH_COMMAND", hang.toUtf8());
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    sandbox_.git(root, {"remote", "add", "origin", "ssh://example.invalid/repo.git"});
    startModel();
    open(root);

    std::optional<ProgressInfo> banner;
    auto action = model().perform(true, [this, &banner]() -> QCoro::Task<Outcome> {
        co_return co_await access().withProgress(
            QString::fromUtf8("Actualizando (fetch)"), true,
            [this, &banner](QString opId) -> QCoro::Task<Outcome> {
                banner = model().progress();
                auto reply = co_await access().call<OK>(QString::fromLatin1("remote.fetch"),
                                                        Json::object(), opId);
                if (!reply.ok()) co_return reply.error();
                co_return completed();
            });
    });
    // Cancelled once git runs, so that the engine knows the operation by then.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
    ASSERT_TRUE(banner);
    EXPECT_EQ(*banner,
              (ProgressInfo{banner->opId, "Actualizando (fetch)", "", std::nullopt, true}));
    EXPECT_EQ(sent("remote.fetch").first().id(), banner->opId) << "sent under the banner's id";
    model().cancelProgress();

    EXPECT_FALSE(runTask(std::move(action)));
    EXPECT_FALSE(model().error()) << model().error()->message.toStdString();
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().working());
    EXPECT_EQ(model().announcer().texts(), QStringList{"Actualizando (fetch)"});
    const auto cancels = sent("operation.cancel");
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels.first().params(), Json({{"operationId", banner->opId.toStdString()}}));
    // The refresh followed the cancellation.
    const auto log = sandbox_.log();
    const QStringList methods = log.methods();
    const qsizetype cancelAt = methods.indexOf("operation.cancel");
    for (const QString& method : kRefreshMethods)
        EXPECT_GT(methods.lastIndexOf(method), cancelAt) << method.toStdString();
    ASSERT_TRUE(model().status());
}

TEST_F(Runner, TheBannerShowsAroundTheBodyAndGoesOnBothPaths) {
    startModel();
    for (const bool fails : {false, true}) {
        std::optional<ProgressInfo> during;
        const QString title = fails ? "Consultando al asistente" : "Generando mensaje con IA";
        const Outcome outcome = runTask(access().withProgress(
            title, fails, [this, &during, fails](QString opId) -> QCoro::Task<Outcome> {
                during = model().progress();
                EXPECT_EQ(during ? during->opId : QString(), opId);
                if (fails) co_return staleToken();
                co_return completed();
            }));
        EXPECT_EQ(outcome.ok(), !fails);
        ASSERT_TRUE(during);
        EXPECT_TRUE(isRequestId(during->opId));
        EXPECT_EQ(*during, (ProgressInfo{during->opId, title, "", std::nullopt, fails}));
        EXPECT_FALSE(model().progress());
        EXPECT_EQ(model().announcer().texts().last(), title);
    }
    EXPECT_EQ(model().announcer().texts().size(), 2);
}

TEST_F(Runner, CancellingSendsOnlyForABannerAndAlsoForOneNotCancellable) {
    startModel();
    model().cancelProgress();
    // An answered request after the call shows that nothing went out before it.
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_EQ(sandbox_.log().methods(), QStringList{"agent.hello"});

    const ProgressInfo banner{"0F0F0F0F-0000-4000-8000-000000000001", "Generando mensaje con IA",
                              "", std::nullopt, false};
    access().setProgress(banner);
    model().cancelProgress();
    ASSERT_TRUE(waitUntil([&] {
        const auto cancels = sent("operation.cancel");
        return !cancels.isEmpty() && sandbox_.log().answerTo(cancels.first().id());
    }));
    const auto cancel = sent("operation.cancel").first();
    EXPECT_EQ(cancel.params(), Json({{"operationId", banner.opId.toStdString()}}));
    EXPECT_NE(cancel.id(), banner.opId);
    EXPECT_TRUE(isRequestId(cancel.id()));
    EXPECT_EQ(model().progress(), banner) << "the banner is the action's to clear";
}

TEST_F(Runner, ConfirmClosesTheSheetBeforeTheActionAndRefreshes) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    const RepoInfo info = open(root);

    struct Seen {
        bool pendingShown = true;
        bool working = false;
        QString token;
        QString repositoryId;
    };
    Seen seen;
    PendingPreview preview;
    preview.preview.token = "token-1";
    preview.confirmTitle = "Descartar cambios";
    preview.destructive = true;
    preview.repositoryId = info.id;
    preview.action = [this, &seen](QString token, QString repositoryId) -> QCoro::Task<Outcome> {
        seen.pendingShown = model().pending().has_value();
        seen.working = model().working();
        seen.token = token;
        seen.repositoryId = repositoryId;
        co_return staleToken();
    };
    model().setPending(preview);
    runTask(model().confirm(preview));
    EXPECT_FALSE(seen.pendingShown);
    EXPECT_TRUE(seen.working);
    EXPECT_EQ(seen.token, "token-1");
    EXPECT_EQ(seen.repositoryId, info.id);
    EXPECT_FALSE(model().pending());
    EXPECT_EQ(model().error()->kind, "STALE_PREVIEW");
    for (const QString& method : kRefreshMethods)
        EXPECT_EQ(sent(method).size(), 1) << method.toStdString();
}

// The real engine never answers null; a scripted stand-in does.
TEST_F(Runner, ANullResultIsAbsentWhenOptionalAndInternalWhenRequired) {
    sandbox_.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
    sandbox_.setEnvironment(
        "STUB_SCRIPT",
        QByteArray(
            R"({"repo.status": {"lines": ["{\"id\":$ID,\"jsonrpc\":\"2.0\",\"result\":null}"]}})"));
    startModel();
    access().setRepo(RepoInfo{"00000000000000aa", "uno", "/tmp/uno"});

    auto optional = runTask(access().call<std::optional<RepoStatus>>("repo.status", {}));
    ASSERT_TRUE(optional.ok());
    EXPECT_FALSE(optional.value());

    const bool succeeded = runTask(model().perform(false, [this]() -> QCoro::Task<Outcome> {
        auto required = co_await access().call<RepoStatus>(QString::fromLatin1("repo.status"), {});
        if (!required.ok()) co_return required.error();
        co_return completed();
    }));
    EXPECT_FALSE(succeeded);
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->kind, "INTERNAL");
    EXPECT_FALSE(model().error()->detail);
    EXPECT_TRUE(model().error()->message.startsWith("La respuesta del motor no tiene el formato"))
        << model().error()->message.toStdString();
}

}  // namespace
}  // namespace lumvane::app
