// Branches, merges, fetch, pull and push against the real engine, with a local bare
// repository as the remote.
#include <gtest/gtest.h>

#include <QFile>

#include "apptesting/ModelFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class BranchesSync : public ModelTest {
  protected:
    // A repository whose main tracks the bare repository `remote` as origin.
    QString tracking(const QString& name, const QString& remote) {
        const QString root = sandbox_.makeRepository(name, {{"a.txt", "a\n"}});
        sandbox_.git(root, {"remote", "add", "origin", remote});
        sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
        return root;
    }

    // A commit the repositories here do not have yet, pushed to `remote` from another clone.
    void pushFromElsewhere(const QString& remote) {
        const QString elsewhere = sandbox_.folder("otra-copia");
        sandbox_.git(sandbox_.folder("."), {"clone", "-q", remote, elsewhere});
        commitFile(elsewhere, "de-fuera.txt", "x\n");
        sandbox_.git(elsewhere, {"push", "-q"});
    }
};

TEST_F(BranchesSync, GuardedActionsSendNothingWhileAChatOfTheRepositoryWorks) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    access().setClaudeEnabled(true);
    const RepoInfo info = open(root);
    model().claude().insertForTesting("chat-1", info.id, true);

    struct Case {
        const char* what;
        std::function<QCoro::Task<void>()> run;
    };
    const auto dropped = [](QCoro::Task<bool> task) -> QCoro::Task<void> {
        co_await std::move(task);
    };
    const QList<Case> cases = {
        {"checkout", [&] { return dropped(model().checkout("main")); }},
        {"branch with checkout", [&] { return dropped(model().createBranch("x", true)); }},
        {"merge", [&] { return dropped(model().merge("main")); }},
        {"pull", [&] { return dropped(model().pull()); }},
        {"discard", [&] { return model().discard({"a.txt"}); }},
        {"resolve", [&] { return dropped(model().resolve("a.txt", "ours")); }},
        {"resolve edited", [&] { return model().resolveEditedConflicts(); }},
        {"abort merge", [&] { return dropped(model().abortMerge()); }},
    };
    for (const Case& c : cases) {
        model().setError(std::nullopt);
        bool everWorking = false;
        auto watch = QObject::connect(&model(), &AppModel::workingChanged,
                                      [&] { everWorking = everWorking || model().working(); });
        runTask(c.run());
        QObject::disconnect(watch);
        ASSERT_TRUE(model().error()) << c.what;
        EXPECT_EQ(model().error()->kind, "REPO_BUSY") << c.what;
        EXPECT_FALSE(everWorking) << c.what;
    }
    // An answered request shows that nothing went out before it.
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_EQ(sandbox_.log().methods(), QStringList({"repo.open", "agent.hello"}));

    // A branch made without switching to it leaves the chat's working tree alone.
    model().setError(std::nullopt);
    EXPECT_TRUE(runTask(model().createBranch("nueva", false)));
    EXPECT_FALSE(model().error());
    EXPECT_EQ(sandbox_.git(root, {"branch", "--list", "nueva"}).trimmed(), "nueva");
}

TEST_F(BranchesSync, CheckoutAndCreationAnnounceOnceTheirWorkIsDone) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.git(root, {"branch", "rama"});
    startModel();
    open(root);
    QList<std::pair<QString, bool>> announced;  // text, and `working` at that moment
    QObject::connect(&model().announcer(), &Announcer::announced, [&](const QString& text) {
        announced.append({text, model().working()});
    });

    EXPECT_TRUE(runTask(model().checkout("rama")));
    EXPECT_TRUE(runTask(model().createBranch("nueva", false)));
    EXPECT_TRUE(runTask(model().createBranch("otra", true)));
    EXPECT_FALSE(runTask(model().createBranch("mal nombre", true)));
    EXPECT_FALSE(errorText().isEmpty());
    const QList<std::pair<QString, bool>> expected = {
        {"Ahora estás en la rama rama", true},
        {"Rama nueva creada", false},
        {"Rama otra creada; ahora estás en ella", false},
    };
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(sandbox_.git(root, {"branch", "--show-current"}), "otra\n");
    EXPECT_EQ(model().status()->branch, "otra") << "refreshed";
    EXPECT_EQ(sent("repo.status").size(), 4) << "a refresh after each, the refused one too";
}

TEST_F(BranchesSync, DeletingIsDestructiveOnlyWhenCommitsWouldBeLost) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.git(root, {"branch", "fusionada"});
    sandbox_.git(root, {"switch", "-q", "-c", "propia"});
    commitFile(root, "b.txt", "b\n");
    sandbox_.git(root, {"switch", "-q", "main"});
    startModel();
    open(root);

    struct Case {
        const char* branch;
        bool destructive;
    };
    for (const Case& c : {Case{"fusionada", false}, Case{"propia", true}}) {
        EXPECT_TRUE(runTask(model().deleteBranch(c.branch))) << c.branch;
        ASSERT_TRUE(model().pending()) << c.branch;
        EXPECT_EQ(model().pending()->confirmTitle, "Eliminar rama");
        EXPECT_EQ(model().pending()->destructive, c.destructive) << c.branch;
        runTask(model().confirm(*model().pending()));
        EXPECT_FALSE(model().error()) << errorText().toStdString();
        EXPECT_EQ(sandbox_.git(root, {"branch", "--list", c.branch}), "") << c.branch;
    }
    EXPECT_TRUE(model().announcer().texts().isEmpty());
    EXPECT_EQ(sent("repo.status").size(), 2) << "only the confirmed deletions refresh";
}

TEST_F(BranchesSync, AConfirmedMergeAnnouncesItsEndOrShowsTheConflicts) {
    struct Case {
        const char* what;
        const char* theirFile;  // changed on the merged branch; a.txt also changes on main
        Screen screen;
        QString announcement;
    };
    const Case cases[] = {
        {"conflicting", "a.txt", Screen::Conflicts, "Hay 1 archivo(s) en conflicto"},
        {"clean", "b.txt", Screen::Home, "Fusión completada"},
    };
    startModel();
    int n = 0;
    for (const Case& c : cases) {
        const QString root =
            sandbox_.makeRepository(QString("r%1").arg(++n), {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        sandbox_.git(root, {"switch", "-q", "-c", "tema"});
        commitFile(root, c.theirFile, "ellos\n");
        commitFile(root, "c.txt", "c\n");
        sandbox_.git(root, {"switch", "-q", "main"});
        commitFile(root, "a.txt", "nosotros\n");
        open(root);
        model().setScreen(Screen::Home);
        const qsizetype announcedBefore = model().announcer().texts().size();

        EXPECT_TRUE(runTask(model().merge("tema"))) << c.what;
        ASSERT_TRUE(model().pending()) << c.what << ": " << errorText().toStdString();
        EXPECT_EQ(model().pending()->confirmTitle, "Fusionar");
        EXPECT_FALSE(model().pending()->destructive);
        runTask(model().confirm(*model().pending()));
        EXPECT_FALSE(model().error()) << c.what << ": " << errorText().toStdString();
        EXPECT_EQ(model().screen(), c.screen) << c.what;
        EXPECT_EQ(model().announcer().texts().mid(announcedBefore), QStringList{c.announcement})
            << c.what;
    }
    EXPECT_EQ(model().conflicts(), QStringList());  // the clean merge was refreshed last
}

TEST_F(BranchesSync, FetchPullAndPushMoveCommitsThroughTheRemote) {
    const QString remote = bare("remoto");
    const QString root = tracking("uno", remote);
    pushFromElsewhere(remote);
    startModel();
    open(root);
    QList<ProgressInfo> banners;
    QObject::connect(&model(), &AppModel::progressChanged, [&] {
        if (model().progress()) banners.append(*model().progress());
    });

    EXPECT_TRUE(runTask(model().fetch()));
    EXPECT_EQ(model().announcer().texts().last(), "Fetch terminado");
    EXPECT_EQ(model().status()->behind, 1);

    EXPECT_TRUE(runTask(model().pull()));
    ASSERT_TRUE(model().pending()) << errorText().toStdString();
    EXPECT_EQ(model().pending()->confirmTitle, "Traer cambios");
    EXPECT_FALSE(model().pending()->destructive);
    runTask(model().confirm(*model().pending()));
    EXPECT_FALSE(model().error()) << errorText().toStdString();
    EXPECT_TRUE(QFile::exists(root + "/de-fuera.txt"));
    EXPECT_EQ(model().announcer().texts().last(), "Cambios traídos");

    commitFile(root, "nuevo.txt", "n\n");
    EXPECT_TRUE(runTask(model().push()));
    ASSERT_TRUE(model().pending()) << errorText().toStdString();
    EXPECT_EQ(model().pending()->confirmTitle, "Enviar cambios");
    runTask(model().confirm(*model().pending()));
    EXPECT_FALSE(model().error()) << errorText().toStdString();
    const auto pushes = sent("remote.push");
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_FALSE(pushes.first().params().contains("previewToken"));
    EXPECT_EQ(sandbox_.git(remote, {"log", "-1", "--format=%s", "main"}), "cambio de nuevo.txt\n");
    EXPECT_EQ(model().announcer().texts().last(), "Cambios enviados");

    QStringList titles;
    for (const ProgressInfo& banner : banners) {
        titles.append(banner.title);
        EXPECT_TRUE(banner.cancellable) << banner.title.toStdString();
    }
    EXPECT_EQ(titles, QStringList({"Actualizando (fetch)", "Comprobando cambios remotos",
                                   "Trayendo cambios (pull)", "Enviando cambios (push)"}));
    // Each long request went out under its banner's id.
    EXPECT_EQ(sent("remote.fetch").first().id(), banners[0].opId);
    EXPECT_EQ(sent("preview.pull").first().id(), banners[1].opId);
    EXPECT_EQ(sent("remote.pull").first().id(), banners[2].opId);
    EXPECT_EQ(pushes.first().id(), banners[3].opId);
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().working());
}

TEST_F(BranchesSync, APullWithoutUpstreamShowsWhyKeepsNoPreviewAndRefreshes) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);
    EXPECT_FALSE(runTask(model().pull()));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->kind, "NO_UPSTREAM");
    EXPECT_FALSE(model().pending());
    EXPECT_FALSE(model().progress());
    EXPECT_EQ(sent("repo.status").size(), 1);
}

TEST_F(BranchesSync, CancellingTheConfirmedPullStopsItsOwnOperationQuietly) {
    // An ssh stand-in that serves the preview's fetch from the local bare repository, and
    // once the "hang" file exists never answers.
    const QString remote = bare("remoto");
    const QString hangFlag = sandbox_.root() + "/hang";
    const QString started = sandbox_.root() + "/ssh-started";
    const QString ssh = sandbox_.root() + "/ssh.sh";
    sandbox_.writeFile(ssh, ("#!/bin/sh\n"
                             "if [ -e '" +
                             hangFlag + "' ]; then touch '" + started +
                             "'; exec sleep 60; fi\n"
                             "for last; do :; done\nexec sh -c \"$last\"\n")
                                .toUtf8());
    QFile::setPermissions(ssh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sandbox_.setEnvironment("GIT_SSH_COMMAND", ssh.toUtf8());
    const QString root = tracking("uno", "ssh://localhost" + remote);
    pushFromElsewhere(remote);
    startModel();
    open(root);

    EXPECT_TRUE(runTask(model().pull()));
    ASSERT_TRUE(model().pending()) << errorText().toStdString();
    sandbox_.writeFile(hangFlag, "");
    auto confirmed = model().confirm(*model().pending());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
    ASSERT_TRUE(model().progress());
    EXPECT_EQ(model().progress()->title, "Trayendo cambios (pull)");
    model().cancelProgress();
    runTask(std::move(confirmed));

    const auto cancels = sent("operation.cancel");
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels.first().params().value("operationId", ""),
              sent("remote.pull").first().id().toStdString());
    EXPECT_FALSE(model().error()) << errorText().toStdString();
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().working());
    EXPECT_FALSE(model().announcer().texts().contains("Cambios traídos"));
    EXPECT_FALSE(QFile::exists(root + "/de-fuera.txt"));
}

TEST_F(BranchesSync, RemoteChecksAnswerPerRemoteAndAddingOneIsChecked) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);
    runTask(model().refresh());
    runTask(model().checkRemotes());
    EXPECT_TRUE(model().remoteHealth().isEmpty());
    EXPECT_TRUE(sent("remote.check").isEmpty());

    EXPECT_FALSE(runTask(model().addRemote("mal nombre", bare("remoto"))));
    EXPECT_EQ(errorText(), "Nombre de remoto no válido: «mal nombre».");
    model().setError(std::nullopt);
    EXPECT_TRUE(runTask(model().addRemote("origin", sandbox_.folder("remoto.git"))));
    EXPECT_TRUE(runTask(model().addRemote("lejos", sandbox_.root() + "/no-existe.git")));
    EXPECT_TRUE(runTask(model().addRemote("borrado", sandbox_.folder("remoto.git"))));
    ASSERT_EQ(model().remotes().size(), 3);
    // Gone from the repository, still listed in the model.
    sandbox_.git(root, {"remote", "remove", "borrado"});

    QList<QMap<QString, std::optional<RemoteCheck>>> seen;
    int errorsSet = 0;
    int workingSet = 0;
    QObject::connect(&model(), &AppModel::remoteHealthChanged,
                     [&] { seen.append(model().remoteHealth()); });
    QObject::connect(&model(), &AppModel::errorChanged, [&] { ++errorsSet; });
    QObject::connect(&model(), &AppModel::workingChanged, [&] { ++workingSet; });
    runTask(model().checkRemotes());

    ASSERT_EQ(seen.size(), 6);
    for (const QString& name : QStringList{"origin", "lejos", "borrado"}) {
        EXPECT_TRUE(seen[2].contains(name) && !seen[2].value(name)) << name.toStdString();
    }
    const auto& health = model().remoteHealth();
    ASSERT_EQ(health.size(), 3);
    for (const auto& check : sent("remote.check")) {
        const QString name = QString::fromStdString(check.params().value("remote", ""));
        ASSERT_TRUE(health.value(name)) << name.toStdString();
        const RemoteCheck stored = *health.value(name);
        if (name == "borrado") {
            EXPECT_FALSE(stored.connected);
            EXPECT_EQ(stored.errorKind, "INTERNAL");
            EXPECT_EQ(stored.message, "No se pudo comprobar.");
            continue;
        }
        const Json answer =
            sandbox_.log().answerTo(check.id()).value_or(Json()).value("result", Json());
        EXPECT_EQ(stored.connected, answer.value("connected", !stored.connected))
            << name.toStdString();
        EXPECT_EQ(stored.message.value_or("").toStdString(), answer.value("message", ""))
            << name.toStdString();
        EXPECT_EQ(check.params().value("repositoryId", ""), model().repo()->id.toStdString());
    }
    EXPECT_TRUE(health.value("origin")->connected);
    EXPECT_FALSE(health.value("lejos")->connected);
    EXPECT_EQ(errorsSet, 0);
    EXPECT_EQ(workingSet, 0);
}

}  // namespace
}  // namespace lumvane::app
