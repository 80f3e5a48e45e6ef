// Full refreshes of a large repository through the application model, as the app runs them:
// the five reads against the real engine, answers decoded and stored on the main thread.
// Prints the time of each refresh and the longest stall of the main thread during them,
// measured by a timer that should tick every few milliseconds.
//
// Usage: lumvane-app-bench --agent <lumvane-agent> --repo <repository> [--runs N]
#include <qcoro/qcorotimer.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "BenchSetup.h"
#include "Lumvane/AppModel.h"
#include "StallMeter.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kStallGoalMs = 50.0;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<int> run(const QString& repo, int runs) {
    AppModel model;
    if (!co_await openRepository(model, repo)) co_return 1;

    StallMeter meter;
    std::vector<double> times;
    std::vector<double> stalls;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        meter.start();
        clock.start();
        co_await model.refresh();
        times.push_back(clock.nsecsElapsed() / 1e6);
        stalls.push_back(meter.stop());
        // Lets a timer tick pass between refreshes, as the app would between two of them.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(20);
        co_await pause;
    }
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    std::printf("App model: %d full refreshes (%lld history rows, %lld files in the status)\n",
                runs, qlonglong(model.history().size()),
                qlonglong(model.status() ? model.status()->files.size() : 0));
    std::printf("%-32s %12s %12s %14s %8s\n", "case", "median ms", "max ms", "longest stall",
                "goal");
    std::printf("%-32s %12.2f %12.2f %11.2f ms %5.0f ms%s\n", "full refresh (five reads)",
                median(times), *std::max_element(times.begin(), times.end()), longest, kStallGoalMs,
                longest > kStallGoalMs ? "  (over the goal)" : "");
    co_return 0;  // over the goal is reported, not a failure, as in the engine's cases
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    addEngineOptions(parser, "The repository to refresh.");
    parser.addOption({"runs", "How many timed refreshes.", "count", "10"});
    parser.process(application);
    useEngineOptions(parser);

    QTemporaryDir scratch;
    useScratchFolders(scratch);

    std::optional<int> status;
    auto task = [&]() -> QCoro::Task<void> {
        status = co_await run(repoOption(parser), std::max(1, parser.value("runs").toInt()));
        QCoreApplication::exit(0);
    }();
    // A failure before the first wait ends the run before the event loop starts, and an exit
    // asked then is lost.
    if (!status) application.exec();
    return *status;
}
