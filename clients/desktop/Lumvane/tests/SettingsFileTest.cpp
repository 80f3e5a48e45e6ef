// The settings file: typed round trips, where it lives, failed writes and a corrupt file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <iostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Lumvane/SettingsFile.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {
namespace {

using testing::Sandbox;
using State = SettingValue<bool>::State;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SettingsFile, RoundTripsKeepTheirTypes) {
    Sandbox sandbox;
    SettingsFile settings;
    ASSERT_TRUE(settings.write("aiEnabled", true));
    ASSERT_TRUE(settings.write("aiProvider", QString("openrouter · ñandú")));
    ASSERT_TRUE(settings.write("textScale", 1.15));
    ASSERT_TRUE(settings.write("gone", true));
    ASSERT_TRUE(settings.remove("gone"));
    ASSERT_TRUE(settings.write("rememberRecents", QString("sí")));

    // A second reader of the same file sees every write.
    const SettingsFile again;
    struct Case {
        const char* key;
        SettingValue<bool>::State asBool;
        SettingValue<bool>::State asText;
        SettingValue<bool>::State asNumber;
    };
    const QList<Case> cases = {
        {"aiEnabled", State::Present, State::OtherType, State::OtherType},
        {"aiProvider", State::OtherType, State::Present, State::OtherType},
        {"textScale", State::OtherType, State::OtherType, State::Present},
        {"never", State::Absent, State::Absent, State::Absent},
        {"gone", State::Absent, State::Absent, State::Absent},
        {"rememberRecents", State::OtherType, State::Present, State::OtherType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int(again.readBool(c.key).state), int(c.asBool)) << c.key;
        EXPECT_EQ(int(again.readText(c.key).state), int(c.asText)) << c.key;
        EXPECT_EQ(int(again.readNumber(c.key).state), int(c.asNumber)) << c.key;
    }
    EXPECT_EQ(again.readBool("aiEnabled").get(), std::optional<bool>(true));
    EXPECT_EQ(again.readText("aiProvider").get(), std::optional<QString>("openrouter · ñandú"));
    EXPECT_EQ(again.readNumber("textScale").get(), std::optional<double>(1.15));
    EXPECT_FALSE(again.contains("gone"));
    // The file itself holds JSON types, not texts.
    EXPECT_TRUE(contents(again.path()).contains("\"aiEnabled\": true"));
    EXPECT_TRUE(contents(again.path()).contains("\"textScale\": 1.15"));
}

TEST(SettingsFile, LivesUnderTheConfigFolder) {
    Sandbox sandbox;
    EXPECT_EQ(SettingsFile::defaultPath(), sandbox.configHome() + "/Lumvane/settings.json");
    sandbox.setEnvironment("XDG_CONFIG_HOME", (sandbox.root() + "/elsewhere").toUtf8());
    EXPECT_EQ(SettingsFile::defaultPath(), sandbox.root() + "/elsewhere/Lumvane/settings.json");
    // Unset or relative: the home's .config.
    sandbox.setEnvironment("XDG_CONFIG_HOME", QByteArray("relative/config"));
    EXPECT_EQ(SettingsFile::defaultPath(), sandbox.home() + "/.config/Lumvane/settings.json");
    sandbox.setEnvironment("XDG_CONFIG_HOME", std::nullopt);
    SettingsFile settings;
    ASSERT_TRUE(settings.write("claudeEnabled", false));
    EXPECT_TRUE(QFile::exists(sandbox.home() + "/.config/Lumvane/settings.json"));
}

// Makes the next writes fail in one real way; false when this process cannot be stopped
// from writing that way (root ignores folder permissions).
struct WriteBlocker {
    const char* what;
    std::function<bool(const QString& folder)> block;
    std::function<void(const QString& folder)> unblock;
};

TEST(SettingsFile, AFailedWriteLeavesThePreviousFile) {
    const QList<WriteBlocker> blockers = {
        {"read-only folder",
         [](const QString& folder) {
             ::chmod(folder.toUtf8().constData(), 0555);
             return ::access(folder.toUtf8().constData(), W_OK) != 0;
         },
         [](const QString& folder) { ::chmod(folder.toUtf8().constData(), 0755); }},
        {"file size limit",
         [](const QString&) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{64, 64};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         [](const QString&) {
             rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const WriteBlocker& blocker : blockers) {
        Sandbox sandbox;
        SettingsFile settings;
        ASSERT_TRUE(settings.write("claudePath", QString("/usr/bin/claude")));
        const QByteArray before = contents(settings.path());
        const QString folder = QFileInfo(settings.path()).absolutePath();
        if (!blocker.block(folder)) {
            blocker.unblock(folder);
            std::cerr << "not shown as this user: " << blocker.what << "\n";
            continue;
        }
        const bool written = settings.write("claudePath", QString(200, QChar('x')));
        blocker.unblock(folder);
        EXPECT_FALSE(written) << blocker.what;
        EXPECT_EQ(contents(settings.path()), before) << blocker.what;
        EXPECT_EQ(settings.readText("claudePath").get(), std::optional<QString>("/usr/bin/claude"))
            << blocker.what;
    }
}

TEST(SettingsFile, ACorruptFileReadsEmptyAndIsKeptBeforeTheNextWrite) {
    Sandbox sandbox;
    SettingsFile settings;
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    const QByteArray corrupt = "{\"claudeEnabled\": tru";
    sandbox.writeFile(settings.path(), corrupt);

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find(settings.path().toStdString()), std::string::npos) << logged;

    ASSERT_TRUE(settings.write("claudeEnabled", true));
    EXPECT_EQ(contents(settings.path() + ".bad"), corrupt);
    EXPECT_EQ(settings.readBool("claudeEnabled").get(), std::optional<bool>(true));
    // A JSON value that is not an object counts as corrupt too.
    sandbox.writeFile(settings.path(), "[1, 2]");
    ASSERT_TRUE(settings.write("claudePath", QString("")));
    EXPECT_EQ(contents(settings.path() + ".bad"), "[1, 2]");
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
}

}  // namespace
}  // namespace lumvane::app
