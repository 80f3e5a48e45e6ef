// The settings screen over the real engine: the time from building the screen (what the window
// does when the screen becomes `settings`) to its first paint, and from choosing a section to
// the first paint of its new pane, with the longest stall of the main thread meanwhile. The
// engine's requests (the identity, the assistant's path) answer later and never hold a paint.
//
// Usage: lumvane-settings-bench --agent <lumvane-agent> [--claude <claude>] [--runs N]
#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kGoalMs = 100.0;

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"agent", "The lumvane-agent program.", "path"});
    parser.addOption({"claude", "The claude program the assistant pane reports.", "path"});
    parser.addOption({"runs", "How many timed runs of each case.", "count", "10"});
    parser.process(application);
    if (!parser.isSet("agent")) parser.showHelp(2);
    qputenv("LUMVANE_AGENT_PATH", QFileInfo(parser.value("agent")).absoluteFilePath().toUtf8());
    const int runs = std::max(1, parser.value("runs").toInt());

    QTemporaryDir scratch;
    useScratchFolders(scratch);
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("GIT_CONFIG_GLOBAL", (scratch.path() + "/.gitconfig").toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    if (parser.isSet("claude")) {
        SettingsFile settings;
        settings.write("claudeEnabled", true);
        settings.write("claudePath", QFileInfo(parser.value("claude")).absoluteFilePath());
    }

    AppModel model;
    if (auto failure = model.agent().start()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->description));
        return 1;
    }
    auto hello = await(model.agent().call(requests::agentHello()));
    if (!hello.ok() || !hello.value()) {
        std::fprintf(stderr, "agent.hello failed\n");
        return 1;
    }
    AppModelTestAccess(model).setHello(*hello.value());
    // The assistant's report, as after the model's start.
    await(model.configureClaude());
    const ViewEnvironment environment{model, PlatformServices{}};

    std::vector<Measure> built;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<SettingsView> view;
        built.push_back(measureFirstPaint([&] {
            view = std::make_unique<SettingsView>(environment, std::nullopt);
            view->resize(880, 700);
            view->show();
            // The card: the screen itself draws nothing of its own.
            return static_cast<QWidget*>(view->card());
        }));
        view.reset();
        settle();
    }

    SettingsView shown(environment, std::nullopt);
    shown.resize(880, 700);
    shown.show();
    settle();
    std::printf("Settings screen: %d runs%s\n", runs,
                parser.isSet("claude") ? ", the assistant on" : "");
    printTableHeader();
    printCase("screen built, first paint", built, kGoalMs, GoalOn::WorstPaintOrStall);
    for (const SettingsSectionInfo& info : settingsSections()) {
        if (info.section == SettingsSection::General) continue;
        std::vector<Measure> switched;
        for (int i = 0; i < runs; ++i) {
            shown.select(SettingsSection::General);
            settle();
            switched.push_back(measureFirstPaint([&] {
                shown.select(info.section);
                return shown.pane();
            }));
            settle();
        }
        const QByteArray name = ("section " + info.title + ", first paint").toUtf8();
        printCase(name.constData(), switched, kGoalMs, GoalOn::WorstPaintOrStall);
    }
    std::vector<Measure> back;
    for (int i = 0; i < runs; ++i) {
        shown.select(SettingsSection::About);
        settle();
        back.push_back(measureFirstPaint([&] {
            shown.select(SettingsSection::General);
            return shown.pane();
        }));
        settle();
    }
    printCase("section General, first paint", back, kGoalMs, GoalOn::WorstPaintOrStall);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
