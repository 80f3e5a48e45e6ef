// Runs against the real engine program when the build has it.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::runTask;

[[maybe_unused]] void git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(
        "git", QStringList{"-c", "user.name=Ana", "-c", "user.email=ana@example.org"} + arguments);
    ASSERT_TRUE(process.waitForFinished());
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

[[maybe_unused]] void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The application model's wrapper adds the open repository to these requests.
template <class T>
[[maybe_unused]] EngineRequest<T> inRepository(EngineRequest<T> request,
                                               const QString& repositoryId) {
    request.params["repositoryId"] = jsonText(repositoryId);
    return request;
}

TEST(RealAgent, OpensARepositoryAndDecodesItsState) {
#ifndef LUMVANE_AGENT_BINARY
    GTEST_SKIP() << "this build has no lumvane-agent";
#else
    QTemporaryDir repository;
    QTemporaryDir dataDirectory;
    const QString root = QDir(repository.path()).canonicalPath();
    git(root, {"init", "-q", "-b", "main"});
    writeFile(root + "/notas.txt", "uno\ndos\n");
    git(root, {"add", "notas.txt"});
    git(root, {"commit", "-q", "-m", "Primer commit"});
    writeFile(root + "/notas.txt", "uno\ntres\n");
    writeFile(root + "/nuevo.txt", "hola\n");

    AgentClient client(AgentClientOptions{.executable = QString(LUMVANE_AGENT_BINARY),
                                          .dataDirectory = dataDirectory.path()});
    ASSERT_FALSE(client.start());

    const auto hello = runTask(client.call(requests::agentHello()));
    ASSERT_TRUE(hello.ok()) << describe(hello.error()).toStdString();
    ASSERT_TRUE(hello.value().has_value());
    EXPECT_EQ(hello.value()->apiVersion, 3);
    EXPECT_TRUE(hello.value()->git.available);

    const auto opened = runTask(client.call(requests::repoOpen(root)));
    ASSERT_TRUE(opened.ok()) << describe(opened.error()).toStdString();
    const QString id = opened.value().id;
    EXPECT_EQ(opened.value().path, root);

    const auto status = runTask(client.call(inRepository(requests::repoStatus(), id)));
    ASSERT_TRUE(status.ok()) << describe(status.error()).toStdString();
    EXPECT_EQ(status.value().branch, QString("main"));
    EXPECT_EQ(status.value().sync, SyncState::NoUpstream);
    ASSERT_EQ(status.value().files.size(), 2);

    const auto history = runTask(client.call(inRepository(requests::historyLog(), id)));
    ASSERT_TRUE(history.ok()) << describe(history.error()).toStdString();
    ASSERT_EQ(history.value().size(), 1);
    EXPECT_EQ(history.value()[0].commit.subject, "Primer commit");
    EXPECT_EQ(status.value().head, history.value()[0].commit.sha);

    const auto branches = runTask(client.call(inRepository(requests::branchList(), id)));
    ASSERT_TRUE(branches.ok()) << describe(branches.error()).toStdString();
    ASSERT_EQ(branches.value().size(), 1);
    EXPECT_EQ(branches.value()[0].identity(), "l/main");
    EXPECT_TRUE(branches.value()[0].current);

    const auto remotes = runTask(client.call(inRepository(requests::remoteList(), id)));
    ASSERT_TRUE(remotes.ok()) << describe(remotes.error()).toStdString();
    EXPECT_TRUE(remotes.value().isEmpty());

    const auto diff =
        runTask(client.call(inRepository(requests::changesDiff("notas.txt", false), id)));
    ASSERT_TRUE(diff.ok()) << describe(diff.error()).toStdString();
    ASSERT_TRUE(diff.value().has_value());
    EXPECT_EQ(diff.value()->additions, 1);
    EXPECT_EQ(diff.value()->deletions, 1);
#endif
}

}  // namespace
}  // namespace lumvane::app
