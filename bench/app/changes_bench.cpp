// The changes screen with a very large working tree, and the diff view with a very large diff:
// for each, the time from handing the screen its value to the first paint of its list, and the
// longest stall of the main thread meanwhile.
//
// Usage: lumvane-changes-bench [--runs N]   (any Qt platform; offscreen when there is no display)
#include <QApplication>
#include <QCommandLineParser>
#include <QListView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Parts/DiffView.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kGoalMs = 100.0;
constexpr int kFiles = 10000;
constexpr int kLines = 10000;

RepoStatus saltedStatus(int salt) {
    return largeStatus(kFiles, salt);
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

// Times `runs` hands of a fresh value to a screen until `painted` paints: each value is built and
// the screen emptied beforehand, out of the measurement.
template <class T, class Set>
std::vector<Measure> timeHanding(int runs, QWidget* painted, T (*make)(int), Set set) {
    std::vector<Measure> measures;
    for (int i = 0; i < runs; ++i) {
        T value = make(i);
        set(std::nullopt);
        settle();
        measures.push_back(measureFirstPaint(painted, [&] { set(std::move(value)); }));
        settle();
    }
    return measures;
}

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QTemporaryDir scratch;
    useScratchFolders(scratch);
    QApplication application(argc, argv);
    const int runs = runsAsked(application, "each case", 5);

    AppModel model;
    AppModelTestAccess access(model);
    ChangesView changes(model);
    changes.resize(1200, 800);
    changes.show();
    settle();
    const std::vector<Measure> statusRuns =
        timeHanding(runs, changes.fileList()->viewport(), saltedStatus,
                    [&](auto status) { access.setStatus(std::move(status)); });

    DiffView diffView;
    diffView.resize(1000, 800);
    diffView.show();
    settle();
    const std::vector<Measure> diffRuns =
        timeHanding(runs, diffView.list()->viewport(), largeDiff,
                    [&](auto diff) { diffView.setDiff(std::move(diff)); });

    std::printf("Changes screen: %d runs, %d changed files, %d diff lines\n", runs, kFiles, kLines);
    printTableHeader();
    printCase("status of 10,000 files, first paint", statusRuns, kGoalMs,
              GoalOn::WorstPaintOrStall);
    printCase("diff of 10,000 lines, first paint", diffRuns, kGoalMs, GoalOn::WorstPaintOrStall);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
