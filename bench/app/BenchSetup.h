// What the app's benchmark programs set up before measuring: a Qt platform, throw-away folders
// for the settings and the engine's store, a repository opened through the real engine, and a
// large status to show without one.
#pragma once

#include <qcoro/qcorotask.h>

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "apptesting/ModelAccess.h"

namespace lumvane::bench {

// Runs the event loop until the task ends, and gives its value.
template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto waiting = [](QCoro::Task<T> inner, std::optional<T>& result,
                      QEventLoop& owner) -> QCoro::Task<void> {
        result.emplace(co_await std::move(inner));
        owner.quit();
    }(std::move(task), out, loop);
    if (!out) loop.exec();
    return std::move(*out);
}

inline void await(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto waiting = [](QCoro::Task<void> inner, bool& finished,
                      QEventLoop& owner) -> QCoro::Task<void> {
        co_await std::move(inner);
        finished = true;
        owner.quit();
    }(std::move(task), done, loop);
    if (!done) loop.exec();
}

// The timed runs asked for with --runs, at least one, for a program that takes no other option.
inline int runsAsked(const QCoreApplication& application, const QString& whatIsTimed,
                     int byDefault) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"runs", QStringLiteral("How many timed runs of %1.").arg(whatIsTimed),
                      "count", QString::number(byDefault)});
    parser.process(application);
    return std::max(1, parser.value("runs").toInt());
}

// Screens run offscreen unless a display or a platform was given.
inline void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The model's settings and the engine's store live in `scratch`, so that no run sees the user's.
inline void useScratchFolders(const QTemporaryDir& scratch) {
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/share").toUtf8());
    qputenv("LUMVANE_DATA_DIR", (scratch.path() + "/data").toUtf8());
}

// The --agent and --repo options of the programs that run the real engine on a repository.
inline void addEngineOptions(QCommandLineParser& parser, const QString& repoHelp) {
    parser.addOption({"agent", "The lumvane-agent program.", "path"});
    parser.addOption({"repo", repoHelp, "path"});
}

// After parsing: both options are needed; the app model starts the engine given.
inline void useEngineOptions(QCommandLineParser& parser) {
    if (!parser.isSet("agent") || !parser.isSet("repo")) parser.showHelp(2);
    qputenv("LUMVANE_AGENT_PATH", QFileInfo(parser.value("agent")).absoluteFilePath().toUtf8());
}

inline QString repoOption(const QCommandLineParser& parser) {
    return QFileInfo(parser.value("repo")).absoluteFilePath();
}

// Starts the engine, opens `repo` in the model and refreshes it once, which also warms the
// engine's caches and the repository's files. False, after saying why, on a failure.
inline QCoro::Task<bool> openRepository(app::AppModel& model, const QString& repo) {
    if (auto failure = model.agent().start()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->description));
        co_return false;
    }
    auto opened = co_await model.agent().call(app::requests::repoOpen(repo));
    if (!opened.ok()) {
        std::fprintf(stderr, "repo.open: %s\n", qPrintable(describe(opened.error())));
        co_return false;
    }
    // Set directly, so that a measurement is of what follows alone.
    app::AppModelTestAccess(model).setRepo(opened.value());
    co_await model.refresh();
    if (model.error()) {
        std::fprintf(stderr, "refresh: %s\n", qPrintable(model.error()->message));
        co_return false;
    }
    co_return true;
}

// A status of `files` changed files spread over nested folders, a third of them staged, in every
// kind of change; `salt` varies the head and the kinds, so that each value differs from the last.
inline app::RepoStatus largeStatus(int files, int salt = 0) {
    app::RepoStatus status;
    status.head = QString("%1").arg(salt, 40, 10, QChar('0'));
    status.branch = "main";
    const app::ChangeKind kinds[] = {app::ChangeKind::Modified, app::ChangeKind::Untracked,
                                     app::ChangeKind::Deleted, app::ChangeKind::Added};
    status.files.reserve(files);
    for (int i = 0; i < files; ++i) {
        app::FileChange file;
        file.path = QString("src/module%1/part%2/file%3.cpp").arg(i % 97).arg(i % 13).arg(i);
        if (i % 3 == 0) file.staged = kinds[(i + salt) % 4];
        if (i % 3 != 0) file.unstaged = kinds[(i + salt) % 4];
        status.files.append(std::move(file));
    }
    return status;
}

}  // namespace lumvane::bench
