// The app's start: the time from a process's start to the main window's first paint, with the
// real engine answering, on the X server of DISPLAY (run it under
// clients/desktop/test-support/run-with-xvfb.sh).
//
// The program runs the app's own entry in child processes, one per run, in a throw-away home:
// the parent notes the monotonic clock just before starting a child, the child prints the
// clock at the window's first paint and once the engine has greeted it, then closes.
//
// Usage: lumvane-first-paint-bench --agent <lumvane-agent> [--runs N]
#include "Lumvane/UI/Window/LumvaneApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using lumvane::app::LumvaneApp;
using lumvane::app::MainWindow;

// The verdict texts in runParent spell this number out, so a change here has to be made there as
// well.
constexpr double kGoalMs = 300;

// Parent and child each take readings from this clock and the parent subtracts them. That works
// because on Linux the steady clock counts from one starting point shared by all processes, and it
// does not jump when the wall clock is set.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Prints the clock at the first paint of the window, then at the engine's greeting.
class FirstPaint : public QObject {
  public:
    FirstPaint(LumvaneApp& app, MainWindow& window) : app_(app) { window.installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the event before the window handles it, so the printed time is when the
        // first paint arrives, not when its drawing is done. The flag keeps later paints from
        // printing again and from starting a second chain of waits.
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            std::printf("painted %.3f\n", nowMs());
            // The child's stdout is a pipe to the parent and so is buffered; flushing hands the
            // line over at once.
            std::fflush(stdout);
            waitForGreeting();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Looks for the greeting, and looks again from the event loop until the model holds either a
    // hello or a startup error. Looking begins only at the first paint, so a greeting that came
    // earlier is still stamped after the paint.
    void waitForGreeting() {
        if (app_.model().hello() || app_.model().startupError()) {
            std::printf("greeted %.3f %s\n", nowMs(), app_.model().hello() ? "ok" : "failed");
            std::fflush(stdout);
            app_.quit();
            return;
        }
        // Going back to the event loop between looks lets the engine's answer be handled; a loop
        // here would block it. The delay limits how late the greeting is noticed to about a
        // millisecond when the main thread is free.
        QTimer::singleShot(1, this, [this] { waitForGreeting(); });
    }

    LumvaneApp& app_;
    bool painted_ = false;
};

int runChild(int argc, char** argv) {
    QApplication application(argc, argv);
    // The observer gets no parent and is left alive until the process ends, as its event filter
    // and timer need it throughout.
    return lumvane::app::runLumvane(
        application, [](LumvaneApp& app, MainWindow& window) { new FirstPaint(app, window); });
}

// Takes a copy, so sorting leaves the caller's runs in order. An even count gives the mean of the
// two middle values: 4, 1, 3, 2 gives 2.5. It needs at least one value, which runParent ensures by
// doing at least one run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int runParent(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"agent", "the engine program", "path"});
    parser.addOption({"runs", "how many starts", "count", "10"});
    parser.process(application);
    const QString agent = parser.value("agent");
    // Text that is not a number reads as 0, which becomes one run, as do negative counts.
    const int runs = std::max(1, parser.value("runs").toInt());
    if (agent.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: run-with-xvfb.sh %s --agent <lumvane-agent> [--runs N]\n",
                     argv[0]);
        return 2;
    }

    std::vector<double> paints;
    std::vector<double> greetings;
    for (int run = 0; run < runs; ++run) {
        // A new home for each run, deleted at the end of the iteration, so no start finds settings
        // or data left by the one before.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        environment.insert("LUMVANE_AGENT_PATH", agent);
        environment.insert("GIT_CONFIG_NOSYSTEM", "1");
        environment.insert("GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // A value inherited from the caller's shell must not reach the child, which should work
        // inside the throw-away home.
        environment.remove("LUMVANE_DATA_DIR");
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child's errors go straight to the terminal, while its stdout stays readable here for
        // the two reports.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Read before the start call, so the cost of creating and loading the process counts too.
        const double startedAt = nowMs();
        child.start(QCoreApplication::applicationFilePath(), {"--child"});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d did not end cleanly\n", run);
            return 1;
        }
        double painted = 0;
        double greeted = 0;
        // Lines that begin with another word are skipped, so other output on stdout does no harm.
        // A report looks like "painted 1240.000" or "greeted 1300.000 ok".
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() >= 2 && fields[0] == "painted") painted = fields[1].toDouble();
            if (fields.size() >= 3 && fields[0] == "greeted") {
                if (fields[2] != "ok") {
                    std::fprintf(stderr, "run %d: the engine did not answer\n", run);
                    return 1;
                }
                greeted = fields[1].toDouble();
            }
        }
        // Zero stands for a report that never came or whose number could not be read.
        if (painted == 0 || greeted == 0) {
            std::fprintf(stderr, "run %d reported nothing\n", run);
            return 1;
        }
        // With a start at 1000 and a paint at 1240, this run counts as 240 ms.
        paints.push_back(painted - startedAt);
        greetings.push_back(greeted - startedAt);
    }

    const double paint = median(paints);
    std::printf("%-44s %10s %10s %8s\n", "app start (median of runs)", "ms", "max ms", "goal");
    std::printf("%-44s %10.1f %10.1f %8s\n", "process start to the window's first paint", paint,
                *std::max_element(paints.begin(), paints.end()),
                paint < kGoalMs ? "< 300 ok" : "> 300 !");
    std::printf("%-44s %10.1f %10.1f %8s\n", "process start to the engine's greeting",
                median(greetings), *std::max_element(greetings.begin(), greetings.end()), "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The choice comes before any application object exists, because the child needs a
    // QApplication and the parent only a QCoreApplication.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0) return runChild(argc, argv);
    }
    return runParent(argc, argv);
}
