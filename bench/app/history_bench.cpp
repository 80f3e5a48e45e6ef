// The history screen over the large benchmark repository: its 300 rows read through the
// application model, then the time from building the screen to the first paint of its list,
// and from handing an already shown screen the 300 rows to that paint, with the longest stall
// of the main thread meanwhile.
//
// Usage: lumvane-history-bench --agent <lumvane-agent> --repo <repository> [--runs N]
#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kGoalMs = 50.0;

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QCommandLineParser parser;
    addEngineOptions(parser, "The repository whose history is shown.");
    parser.addOption({"runs", "How many timed runs of each case.", "count", "10"});
    parser.process(application);
    useEngineOptions(parser);
    const int runs = std::max(1, parser.value("runs").toInt());

    QTemporaryDir scratch;
    useScratchFolders(scratch);

    AppModel model;
    AppModelTestAccess access(model);
    if (!await(openRepository(model, repoOption(parser)))) return 1;
    const QList<GraphRow> rows = model.history();
    if (rows.isEmpty()) {
        std::fprintf(stderr, "the repository's history is empty\n");
        return 1;
    }

    std::vector<Measure> built;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<HistoryView> view;
        built.push_back(measureFirstPaint([&] {
            view = std::make_unique<HistoryView>(model);
            view->resize(1200, 800);
            view->show();
            return view->historyList()->viewport();
        }));
        settle();
    }

    HistoryView shown(model);
    shown.resize(1200, 800);
    shown.show();
    settle();
    std::vector<Measure> handed;
    for (int i = 0; i < runs; ++i) {
        access.setHistory({});
        settle();
        handed.push_back(measureFirstPaint([&] {
            access.setHistory(rows);
            return shown.historyList()->viewport();
        }));
        settle();
    }

    std::printf("History screen: %d runs, %lld rows\n", runs, qlonglong(rows.size()));
    printTableHeader();
    printCase("screen built, list's first paint", built, kGoalMs, GoalOn::MedianPaint);
    printCase("300 rows handed, first paint", handed, kGoalMs, GoalOn::MedianPaint);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
