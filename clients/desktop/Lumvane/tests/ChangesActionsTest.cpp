// Including and excluding files, diffs, discarding, committing and the AI's commit message,
// against the real engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "apptesting/ModelFixture.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;

const QString kClaudeBusy =
    "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.";

class ChangesActions : public ModelTest {
  protected:
    FileChange change(const QString& path) {
        for (const FileChange& file : model().status()->files)
            if (file.path == path) return file;
        ADD_FAILURE() << "no change for " << path.toStdString();
        return {};
    }

    QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
};

TEST_F(ChangesActions, ToggleAndDiffFollowWhatIsInTheIndex) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    sandbox_.git(root, {"add", "a.txt", "b.txt"});
    sandbox_.writeFile(root + "/b.txt", "b3\n");
    sandbox_.writeFile(root + "/c.txt", "c\n");
    startModel();
    open(root);
    runTask(model().refresh());

    struct Case {
        const char* path;
        const char* toggleMethod;
        bool diffStaged;
    };
    const Case cases[] = {
        {"a.txt", "changes.unstage", true},  // wholly staged
        {"b.txt", "changes.stage", false},   // partly staged
        {"c.txt", "changes.stage", false},   // untracked
    };
    QList<FileChange> changes;
    for (const Case& c : cases) changes.append(change(c.path));
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const Case& c = cases[i];
        const auto diffed = runTask(model().diff(changes[i]));
        EXPECT_TRUE(diffed) << c.path;
        EXPECT_EQ(sent("changes.diff").last().params().value("staged", !c.diffStaged), c.diffStaged)
            << c.path;

        runTask(model().toggle(changes[i]));
        const auto requests = sent(c.toggleMethod);
        ASSERT_FALSE(requests.isEmpty()) << c.path;
        EXPECT_EQ(requests.last().params().value("paths", Json()), Json::array({c.path})) << c.path;
        EXPECT_FALSE(requests.last().params().contains("all")) << c.path;
    }
    EXPECT_EQ(sent("changes.unstage").size() + sent("changes.stage").size(), 3);
    // a.txt left the index, b.txt and c.txt are in it whole.
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), " M a.txt\nM  b.txt\nA  c.txt\n");

    EXPECT_TRUE(runTask(model().stageAll()));
    EXPECT_EQ(sent("changes.stage").last().params().value("all", false), true);
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), "M  a.txt\nM  b.txt\nA  c.txt\n");
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().working());
    EXPECT_EQ(sent("repo.status").size(), 5) << "the first read, then one refresh per action";
}

TEST_F(ChangesActions, WithNoRepositoryStagingShowsTheEngineAndReadingShowsNothing) {
    startModel();
    EXPECT_FALSE(runTask(model().stage({"a.txt"})));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->message, "Falta el parámetro «repositoryId».");

    model().setError(std::nullopt);
    FileChange file;
    file.path = "a.txt";
    file.unstaged = ChangeKind::Modified;
    EXPECT_FALSE(runTask(model().diff(file)));
    EXPECT_FALSE(runTask(model().commitDetail("HEAD")));
    EXPECT_FALSE(runTask(model().commitDiff("HEAD", "a.txt")));
    EXPECT_EQ(sent("changes.diff").size(), 1);
    EXPECT_FALSE(model().error());
}

TEST_F(ChangesActions, CommitAnnouncesOnceAfterItsRefreshAndAnEmptyIndexAnnouncesNothing) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.git(root, {"add", "a.txt"});
    startModel();
    open(root);

    QList<std::pair<QString, bool>> announced;  // text, and `working` at that moment
    QObject::connect(&model().announcer(), &Announcer::announced, [&](const QString& text) {
        announced.append({text, model().working()});
    });
    EXPECT_TRUE(runTask(model().commit("m")));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0], std::make_pair(QString("Commit creado"), false));
    EXPECT_EQ(sent("repo.status").size(), 1);
    EXPECT_EQ(sandbox_.git(root, {"log", "-1", "--format=%s"}), "m\n");
    EXPECT_FALSE(model().error());

    EXPECT_FALSE(runTask(model().commit("otra")));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->message,
              "No hay cambios preparados. Selecciona los archivos que quieres incluir.");
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(sent("repo.status").size(), 2) << "the refresh runs after the refusal too";

    const auto detail =
        runTask(model().commitDetail(sandbox_.git(root, {"rev-parse", "HEAD"}).trimmed()));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->commit.subject, "m");
    const auto diff = runTask(model().commitDiff(detail->commit.sha, "a.txt"));
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->additions, 1);
}

TEST_F(ChangesActions, DiscardRunsOnlyAfterAFreshConfirmationInTheRepositoryPreviewed) {
    enum class Then { ChangedOutside, Confirmed, ChatRunsHere, ChatRunsElsewhere, OtherOpened };
    struct Case {
        const char* what;
        Then then;
    };
    const Case cases[] = {
        {"changed from outside", Then::ChangedOutside},
        {"confirmed", Then::Confirmed},
        {"a chat runs in the repository", Then::ChatRunsHere},
        {"a chat runs in another repository", Then::ChatRunsElsewhere},
        {"another repository opened before confirming", Then::OtherOpened},
    };
    const QString other = sandbox_.makeRepository("otro", {{"f.txt", "otro\n"}});
    sandbox_.writeFile(other + "/f.txt", "otro cambiado\n");
    startModel();
    access().setClaudeEnabled(true);
    const RepoInfo otherInfo = open(other);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = sandbox_.makeRepository(QString("r%1").arg(++n), {{"f.txt", "f\n"}});
        sandbox_.writeFile(root + "/f.txt", "cambiado\n");
        const RepoInfo info = open(root);
        model().setError(std::nullopt);
        const qsizetype previews = sent("preview.discard").size();
        if (c.then == Then::ChatRunsHere || c.then == Then::ChatRunsElsewhere) {
            model().claude().insertForTesting(QString("chat-%1").arg(n),
                                              c.then == Then::ChatRunsHere ? info.id : otherInfo.id,
                                              true);
        }

        runTask(model().discard({"f.txt"}));
        if (c.then == Then::ChatRunsHere) {
            ASSERT_TRUE(model().error());
            EXPECT_EQ(model().error()->kind, "REPO_BUSY");
            EXPECT_EQ(model().error()->message, kClaudeBusy);
            EXPECT_EQ(sent("preview.discard").size(), previews);
            EXPECT_FALSE(model().pending());
            model().claude().agentRestarted();  // the chat ends
            continue;
        }
        ASSERT_TRUE(model().pending())
            << (model().error() ? model().error()->message.toStdString() : "");
        EXPECT_EQ(model().pending()->confirmTitle, "Descartar cambios");
        EXPECT_TRUE(model().pending()->destructive);
        EXPECT_FALSE(model().working());
        if (c.then == Then::ChangedOutside) sandbox_.writeFile(root + "/f.txt", "otra vez\n");
        if (c.then == Then::OtherOpened) open(other);

        runTask(model().confirm(*model().pending()));
        EXPECT_FALSE(model().pending());
        const Json sentParams = sent("changes.discard").last().params();
        EXPECT_EQ(sentParams.value("repositoryId", ""), info.id.toStdString());
        if (c.then == Then::ChangedOutside) {
            ASSERT_TRUE(model().error());
            EXPECT_EQ(model().error()->message,
                      "El repositorio ha cambiado desde la previsualización. Revisa de nuevo la "
                      "operación.");
            EXPECT_EQ(read(root + "/f.txt"), "otra vez\n");
            continue;
        }
        EXPECT_FALSE(model().error()) << model().error()->message.toStdString();
        EXPECT_EQ(read(root + "/f.txt"), "f\n");
        EXPECT_EQ(read(other + "/f.txt"), "otro cambiado\n");
        model().claude().agentRestarted();
    }
    // Every discard that ran left its copy behind.
    const QStringList backups =
        QDir(sandbox_.engineDataDir() + "/backups").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_FALSE(backups.isEmpty());
}

TEST_F(ChangesActions, ADiscardSaysWhereItsCopyIs) {
    const QString root = sandbox_.makeRepository("copias", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "trabajo\n");
    sandbox_.git(root, {"rm", "-q", "b.txt"});
    startModel();
    open(root);
    QStringList saved;
    QObject::connect(&model(), &AppModel::backupSaved, &model(),
                     [&saved](const QString& path) { saved << path; });

    const struct {
        const char* path;
        bool copied;  // a deleted file has nothing on disk to copy
    } cases[] = {{"a.txt", true}, {"b.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        saved.clear();
        runTask(model().discard({c.path}));
        ASSERT_TRUE(model().pending());
        runTask(model().confirm(*model().pending()));
        ASSERT_FALSE(model().error()) << model().error()->message.toStdString();
        ASSERT_FALSE(model().announcer().texts().isEmpty()) << "nothing announced";
        const QString said = model().announcer().texts().last();
        if (!c.copied) {
            EXPECT_EQ(said, "Cambios descartados");
            EXPECT_TRUE(saved.isEmpty());
            continue;
        }
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(said, "Cambios descartados. Copia de seguridad en «" + saved[0] + "».");
        EXPECT_EQ(QFileInfo(saved[0]).dir().canonicalPath(),
                  QDir(sandbox_.engineDataDir() + "/backups").canonicalPath());
        EXPECT_TRUE(QFileInfo(saved[0]).fileName().startsWith("copias-"));
        EXPECT_EQ(read(saved[0] + "/a.txt"), "trabajo\n");
    }
    EXPECT_EQ(read(root + "/a.txt"), "a\n");
    EXPECT_EQ(read(root + "/b.txt"), "b\n");
}

TEST_F(ChangesActions, SuggestedMessageComesFromTheAiUnderABannerWithoutCancel) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.git(root, {"add", "a.txt"});
    startModel();
    open(root);
    QList<ProgressInfo> banners;
    QObject::connect(&model(), &AppModel::progressChanged, [&] {
        if (model().progress()) banners.append(*model().progress());
    });

    EXPECT_FALSE(runTask(model().suggestCommitMessage()));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->message, "La IA no está configurada. Añade tu clave en Ajustes.");
    EXPECT_FALSE(model().progress());

    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    ASSERT_TRUE(configureAi(chat.base_url()));
    model().setError(std::nullopt);
    const auto proposal = runTask(model().suggestCommitMessage());
    ASSERT_TRUE(proposal);
    EXPECT_EQ(*proposal, "Respuesta del servicio.");
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().working());

    ASSERT_EQ(banners.size(), 2);
    for (const ProgressInfo& banner : banners) {
        EXPECT_EQ(banner.title, "Generando mensaje con IA");
        EXPECT_FALSE(banner.cancellable);
    }
    EXPECT_EQ(model().announcer().texts(),
              QStringList({"Generando mensaje con IA", "Generando mensaje con IA"}));
    EXPECT_TRUE(sent("repo.status").isEmpty()) << "no refresh";
}

}  // namespace
}  // namespace lumvane::app
