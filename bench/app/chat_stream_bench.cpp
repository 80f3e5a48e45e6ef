// A streamed reply of 10,000 lines in a shown chat pane: the scripted fake of the assistant's
// service streams the reply that bench/assistant/stream_events.py writes, one line per delta,
// to the pinned claude program that the real engine runs, and the pane shows it as it grows.
// Measured: the longest stall of the main thread from the send until the turn has ended and
// the streamed text has become the answer's item (goal: under 50 ms), and the turn's length.
//
// Sealed like the app's tests: a temporary home, settings, data folder and repository.
//
// Usage: lumvane-chat-stream-bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "StallMeter.h"
#include "apptesting/AssistantFake.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kStallGoalMs = 50.0;
constexpr int kTimeoutMs = 300'000;
const QString kScenario = QStringLiteral("respuesta-larga");

// The same reply as the engine's event-count benchmark, written by its own script.
bool writeScenario(const QString& folder) {
    const QString here = QStringLiteral(LUMVANE_BENCH_ASSISTANT_DIR);
    const int status = QProcess::execute(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); import stream_events; "
                        "stream_events.write_scenario(sys.argv[2])"),
         here, folder});
    return status == 0;
}

bool waitFor(const std::function<bool()>& condition) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    if (!condition()) loop.exec();
    return condition();
}

}  // namespace

namespace apptest = lumvane::app::testing;

int main(int argc, char** argv) {
    using namespace lumvane::app;
    using namespace lumvane::bench;
    useOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    if (!apptest::AssistantFake::programInstalled()) {
        std::fprintf(stderr, "the pinned claude program is missing: scripts/install-deps.sh\n");
        return 2;
    }
    apptest::Sandbox sandbox;
    apptest::AssistantFake fake(sandbox);
    if (!writeScenario(fake.scenarioFolder())) {
        std::fprintf(stderr, "could not write the scenario\n");
        return 2;
    }
    const QString repo = sandbox.makeRepository(QStringLiteral("proyecto"), {{"a.txt", "uno\n"}});
    AppModel model;
    if (auto failure = model.agent().start()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->description));
        return 2;
    }
    auto opened = apptest::runTask(model.agent().call(requests::repoOpen(repo)));
    if (!opened.ok()) return 2;
    if (!apptest::runTask(model.claude().setPath(apptest::AssistantFake::program())).ok()) return 2;
    auto chat = apptest::runTask(model.claude().open(opened.value().id));
    if (!chat.ok()) {
        std::fprintf(stderr, "claude.open: %s\n", qPrintable(describe(chat.error())));
        return 2;
    }
    ClaudeChat* shown = chat.value();

    ChatDraft draft;
    PlatformServices services;
    ChatPane pane(model, draft, services);
    pane.setChat(shown);
    pane.resize(760, 900);
    pane.show();
    settle();

    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    draft.setText(QStringLiteral("[escenario:%1] escribe la respuesta larga").arg(kScenario));
    pane.send();
    const bool ended = waitFor([&] {
        const ChatState& state = shown->state();
        return !state.running && state.activity == ChatActivity::Idle &&
               state.streamingText.isEmpty() && !shown->items().isEmpty() &&
               shown->items().last().kind == ChatItem::Kind::Assistant;
    });
    // The answer's row laid out with all of its lines, which a long one takes in a slice at a
    // time, and painted too.
    const bool laidOut = ended && waitFor([&] { return pane.transcript()->settled(); });
    settle();
    const double turnMs = clock.nsecsElapsed() / 1e6;
    const double stall = meter.stop();
    if (!ended || !laidOut) {
        std::fprintf(stderr,
                     ended ? "the answer's row was not laid out\n" : "the turn did not end\n");
        return 1;
    }
    std::printf("Chat pane: a streamed reply of 10,000 lines\n");
    std::printf("%-34s %12s %14s %8s\n", "case", "turn ms", "longest stall", "goal");
    std::printf("%-34s %12.0f %11.2f ms %5.0f ms%s\n", "streamed reply, 10,000 lines", turnMs,
                stall, kStallGoalMs, stall > kStallGoalMs ? "  (over the goal)" : "");
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
