// The changes screen with a very large working tree, and the diff view with a very large diff:
// for each, the time from handing the screen its value to the first paint of its list, and the
// longest stall of the main thread meanwhile.
//
// Usage: lumvane-changes-bench [--runs N]   (any Qt platform; offscreen when there is no display)
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/DiffView.h"
#include "StallMeter.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using lumvane::bench::StallMeter;

constexpr double kGoalMs = 100.0;
constexpr int kFiles = 10000;
constexpr int kLines = 10000;

RepoStatus largeStatus(int salt) {
    RepoStatus status;
    status.head = QString("%1").arg(salt, 40, 10, QChar('0'));
    status.branch = "main";
    const ChangeKind kinds[] = {ChangeKind::Modified, ChangeKind::Untracked, ChangeKind::Deleted,
                                ChangeKind::Added};
    status.files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        FileChange file;
        file.path = QString("src/module%1/part%2/file%3.cpp").arg(i % 97).arg(i % 13).arg(i);
        if (i % 3 == 0) file.staged = kinds[(i + salt) % 4];
        if (i % 3 != 0) file.unstaged = kinds[(i + salt) % 4];
        status.files.append(std::move(file));
    }
    return status;
}

FileDiff largeDiff(int salt) {
    FileDiff diff;
    diff.path = QString("src/generado%1.cpp").arg(salt);
    const int perHunk = 100;
    for (int start = 0; start < kLines; start += perHunk) {
        Hunk hunk;
        hunk.header = QString("@@ -%1,%2 +%1,%2 @@").arg(start + 1).arg(perHunk);
        for (int i = 0; i < perHunk; ++i) {
            DiffLine line;
            const int n = start + i + 1;
            line.kind = DiffLine::Kind(n % 3);
            if (line.kind != DiffLine::Kind::Added) line.oldLine = n;
            if (line.kind != DiffLine::Kind::Removed) line.newLine = n;
            line.text = QString("    valor_%1 = calcula(%1, \"texto de la línea %1\");").arg(n);
            if (n % 500 == 0) line.text += QString(300, 'x');
            hunk.lines.append(std::move(line));
        }
        diff.additions += perHunk / 3;
        diff.deletions += perHunk / 3;
        diff.hunks.append(std::move(hunk));
    }
    return diff;
}

struct Measure {
    double firstPaintMs;
    double stallMs;
};

// Runs `act`, then the event loop until `target` paints; the stall covers both.
Measure measure(QWidget* target, const std::function<void()>& act) {
    QEventLoop loop;
    QElapsedTimer clock;
    double painted = -1;
    struct Watch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && onPaint) onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        if (painted < 0) {
            painted = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    };
    target->installEventFilter(&watch);
    StallMeter meter;
    meter.start();
    clock.start();
    act();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (painted < 0) loop.exec();
    target->removeEventFilter(&watch);
    return {painted, meter.stop()};
}

void report(const char* name, const std::vector<Measure>& runs) {
    std::vector<double> paints;
    double stall = 0;
    for (const Measure& m : runs) {
        paints.push_back(m.firstPaintMs);
        stall = std::max(stall, m.stallMs);
    }
    std::sort(paints.begin(), paints.end());
    const double worst = std::max(paints.back(), stall);
    std::printf("%-34s %12.2f %12.2f %11.2f ms %5.0f ms%s\n", name, paints[paints.size() / 2],
                paints.back(), stall, kGoalMs, worst > kGoalMs ? "  (over the goal)" : "");
}

void settle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings the screens read live in a throw-away folder.
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8());
    qputenv("LUMVANE_DATA_DIR", (scratch.path() + "/engine").toUtf8());
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"runs", "How many timed runs of each case.", "count", "5"});
    parser.process(application);
    const int runs = std::max(1, parser.value("runs").toInt());

    AppModel model;
    AppModelTestAccess access(model);
    ChangesView changes(model);
    changes.resize(1200, 800);
    changes.show();
    settle();
    std::vector<Measure> statusRuns;
    for (int i = 0; i < runs; ++i) {
        RepoStatus status = largeStatus(i);
        access.setStatus(std::nullopt);
        settle();
        statusRuns.push_back(
            measure(changes.fileList()->viewport(), [&] { access.setStatus(std::move(status)); }));
        settle();
    }

    DiffView diffView;
    diffView.resize(1000, 800);
    diffView.show();
    settle();
    std::vector<Measure> diffRuns;
    for (int i = 0; i < runs; ++i) {
        FileDiff diff = largeDiff(i);
        diffView.setDiff(std::nullopt);
        settle();
        diffRuns.push_back(
            measure(diffView.list()->viewport(), [&] { diffView.setDiff(std::move(diff)); }));
        settle();
    }

    std::printf("Changes screen: %d runs, %d changed files, %d diff lines\n", runs, kFiles, kLines);
    std::printf("%-34s %12s %12s %14s %8s\n", "case", "median ms", "max ms", "longest stall",
                "goal");
    report("status of 10,000 files, first paint", statusRuns);
    report("diff of 10,000 lines, first paint", diffRuns);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
