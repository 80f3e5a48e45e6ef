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
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "StallMeter.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using lumvane::bench::StallMeter;

constexpr double kStallGoalMs = 50.0;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<int> run(const QString& repo, int runs) {
    AppModel model;
    AppModelTestAccess access(model);
    if (auto failure = model.agent().start()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->description));
        co_return 1;
    }
    auto opened = co_await model.agent().call(requests::repoOpen(repo));
    if (!opened.ok()) {
        std::fprintf(stderr, "repo.open: %s\n", qPrintable(describe(opened.error())));
        co_return 1;
    }
    // Set directly, so that the measurement is the refresh alone.
    access.setRepo(opened.value());
    co_await model.refresh();  // warms the engine's caches and the repository's files
    if (model.error()) {
        std::fprintf(stderr, "refresh: %s\n", qPrintable(model.error()->message));
        co_return 1;
    }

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
    parser.addOption({"agent", "The lumvane-agent program.", "path"});
    parser.addOption({"repo", "The repository to refresh.", "path"});
    parser.addOption({"runs", "How many timed refreshes.", "count", "10"});
    parser.process(application);
    if (!parser.isSet("agent") || !parser.isSet("repo")) parser.showHelp(2);

    // The model's settings and the engine's store live in a throw-away folder.
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("LUMVANE_DATA_DIR", (scratch.path() + "/data").toUtf8());
    qputenv("LUMVANE_AGENT_PATH", QFileInfo(parser.value("agent")).absoluteFilePath().toUtf8());

    int status = 1;
    auto task = [&]() -> QCoro::Task<void> {
        status = co_await run(QFileInfo(parser.value("repo")).absoluteFilePath(),
                              std::max(1, parser.value("runs").toInt()));
        QCoreApplication::exit(0);
    }();
    application.exec();
    return status;
}
