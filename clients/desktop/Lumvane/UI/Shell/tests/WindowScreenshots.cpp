// The real window on a virtual X server at 1100×720, grabbed from the screen into
// <build>/screenshots/<screen>.png for people to look at. Nothing is compared with a reference;
// a case fails only when the grab is blank.
#include "Lumvane/UI/Shell/AppActivity.h"
#include "Lumvane/UI/Shell/LumvaneApp.h"
#include "Lumvane/UI/Start/tests/StartRepositories.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Counts the colours of a sample of pixels: one colour is a blank grab.
bool blank(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

class WindowScreenshots : public ::testing::Test {
  protected:
    // Shows the window as the app does, waits for `ready` and grabs it from the screen.
    void grab(const QString& name, const std::function<bool(LumvaneApp&)>& ready) {
        LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
        MainWindow* window = app.newWindow();
        window->resize(1100, 720);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(waitUntil([&] { return ready(app); }));
        // Let the last layout and paint reach the server.
        testing::settle(std::chrono::milliseconds(200));
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_EQ(image.size(), QSize(1100, 720));
        EXPECT_FALSE(blank(image)) << name.toStdString();
        image.save(testing::screenshotDir() + "/" + name + ".png");
    }

    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
};

TEST_F(WindowScreenshots, StartupError) {
    sandbox_.setEnvironment("LUMVANE_AGENT_PATH",
                            (sandbox_.folder("bin") + "/lumvane-agent").toUtf8());
    grab("startup-error", [](LumvaneApp& app) { return app.model().startupError().has_value(); });
}

TEST_F(WindowScreenshots, EmptyStart) {
    grab("start-first-launch", [](LumvaneApp& app) { return app.model().recentsLoaded(); });
}

TEST_F(WindowScreenshots, Dashboard) {
    {
        AppModel model;
        ASSERT_FALSE(model.agent().start());
        testing::rememberStartRepositories(sandbox_, model);
    }
    grab("start-dashboard", [](LumvaneApp& app) {
        return app.model().recentsLoaded() && app.model().summaries().size() == 3;
    });
}

}  // namespace
}  // namespace lumvane::app
