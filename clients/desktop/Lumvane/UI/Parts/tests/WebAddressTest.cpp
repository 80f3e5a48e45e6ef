// The opener of addresses that come from services or that the app builds, and the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "Lumvane/UI/Parts/WebAddress.h"
#include "apptesting/DesktopServices.h"

namespace lumvane::app {
namespace {

TEST(WebAddress, HttpsAnywhereAndHttpOnlyToThisMachine) {
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://openrouter.ai/models", true}, {"HTTPS://x.example/", true},
        {"http://127.0.0.1:9/callback", true},  {"http://127.1.2.3/", true},
        {"http://localhost:8080/", true},       {"http://[::1]:9/", true},
        {"http://example.org/", false},         {"http://127.0.0.1.example.org/", false},
        {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
        {"https:///sin-host", false},           {"ftp://127.0.0.1/", false},
    };
    for (const auto& c : cases) {
        testing::Recorded recorded;
        const PlatformServices services = testing::recordingServices(recorded);
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(openWebAddress(services, url), c.opened) << c.address;
        // Checking the recorded list as well as the result catches an address that is refused yet
        // still handed on, or one opened twice.
        EXPECT_EQ(recorded.opened, c.opened ? QList<QUrl>{url} : QList<QUrl>{}) << c.address;
    }
}

TEST(SystemServices, CopyTextReplacesWhatTheClipboardHeld) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Other text is put there first, so the final check proves a replacement and not an append.
    clipboard->setText(QStringLiteral("antes"));
    PlatformServices::system().copyText(QStringLiteral("WDJB-MJHT"));
    EXPECT_EQ(clipboard->text(), "WDJB-MJHT");
}

}  // namespace
}  // namespace lumvane::app
