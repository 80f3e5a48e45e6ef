// The settings file: typed round trips, where it lives, failed writes, a corrupt file, and
// what is said about the troubles.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Lumvane/SettingsFile.h"
#include "apptesting/EventLoop.h"
#include "apptesting/ReadOnlyFile.h"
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

// Texts of the notices taken, title first.
QStringList noticeTexts(SettingsNotices& notices) {
    QStringList texts;
    for (const SettingsNotice& notice : notices.take()) texts << notice.title + "|" + notice.text;
    return texts;
}

TEST(SettingsFile, AnUnreadableFileIsCopiedSaidOnceAndReplacedOnlyAfterwards) {
    const QByteArray deep =
        "{\"textScale\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"invalid JSON", "{\"claudeEnabled\": tru"},
        {"a number out of range", "{\"textScale\": 1e400, \"claudeEnabled\": true}"},
        {"an object nested 100,000 deep", deep},
        {"100,000 arrays never closed", QByteArray(100000, '[')},
        {"JSON that is not an object", "[1, 2]"},
        {"bytes that are not text", QByteArray("\xff\xfe\x00{}", 5)},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        SettingsNotices notices;
        SettingsFile settings(SettingsFile::defaultPath(), notices);
        QDir().mkpath(QFileInfo(settings.path()).absolutePath());
        sandbox.writeFile(settings.path(), c.content);
        const QString copy = settings.path() + ".bad";

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(settings.readBool("claudeEnabled").absent()) << c.what;
        ::testing::internal::GetCapturedStderr();
        // Said at once, with the copy that already holds every byte; the file is untouched.
        EXPECT_EQ(contents(copy), c.content) << c.what;
        EXPECT_EQ(contents(settings.path()), c.content) << c.what;
        EXPECT_EQ(noticeTexts(notices),
                  QStringList{"No se pudieron leer los ajustes|El archivo de ajustes está dañado, "
                              "así que Lumvane usa los ajustes iniciales. Se guardó una copia del "
                              "archivo en:\n" +
                              copy})
            << c.what;

        // Another holder of the file, and more reads: nothing more to say.
        ::testing::internal::CaptureStderr();
        const SettingsFile other(settings.path(), notices);
        EXPECT_FALSE(other.contains("claudePath")) << c.what;
        EXPECT_TRUE(settings.readText("claudePath").absent()) << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(notices.take().isEmpty()) << c.what;

        // The first change writes only itself; the copy stays as it was.
        ASSERT_TRUE(settings.write("claudePath", QString("/usr/bin/claude"))) << c.what;
        EXPECT_EQ(Json::parse(contents(settings.path()).toStdString()),
                  Json({{"claudePath", "/usr/bin/claude"}}))
            << c.what;
        EXPECT_EQ(contents(copy), c.content) << c.what;
        EXPECT_TRUE(notices.take().isEmpty()) << c.what;
    }
}

TEST(SettingsFile, ACorruptFileThatCannotBeCopiedIsNeverWrittenOver) {
    Sandbox sandbox;
    SettingsNotices notices;
    SettingsFile settings(SettingsFile::defaultPath(), notices);
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    const QByteArray corrupt = "{\"claudeEnabled\": tru";
    sandbox.writeFile(settings.path(), corrupt);
    // A folder where the copy would go.
    ASSERT_TRUE(QDir().mkpath(settings.path() + ".bad"));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
    EXPECT_FALSE(settings.write("claudeEnabled", true));
    EXPECT_FALSE(settings.write("claudeEnabled", false));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(contents(settings.path()), corrupt);
    EXPECT_EQ(noticeTexts(notices),
              (QStringList{"No se pudieron leer los ajustes|El archivo de ajustes está dañado, así "
                           "que Lumvane usa los ajustes iniciales. No se pudo hacer una copia, así "
                           "que el archivo se deja como está:\n" +
                               settings.path(),
                           "No se pudieron guardar los ajustes|Los cambios se aplican ahora, pero "
                           "se perderán al cerrar Lumvane. Comprueba que se puede escribir en:\n" +
                               settings.path()}));
}

TEST(SettingsFile, FailedWritesAreSaidOncePerRunOfFailures) {
    const auto readOnly = std::make_shared<std::optional<testing::ReadOnlyFile>>();
    const QList<WriteBlocker> blockers = {
        {"a folder in the file's place",
         [](const QString& folder) {
             QFile::remove(folder + "/settings.json");
             return QDir().mkpath(folder + "/settings.json");
         },
         [](const QString& folder) { QDir(folder + "/settings.json").removeRecursively(); }},
        {"a read-only file",
         [readOnly](const QString& folder) {
             readOnly->emplace(folder + "/settings.json");
             return (*readOnly)->made();
         },
         [readOnly](const QString&) { readOnly->reset(); }},
        {"a file that cannot be opened",
         [](const QString& folder) {
             ::chmod((folder + "/settings.json").toUtf8().constData(), 0);
             return ::access((folder + "/settings.json").toUtf8().constData(), R_OK) != 0;
         },
         [](const QString& folder) {
             ::chmod((folder + "/settings.json").toUtf8().constData(), 0644);
         }},
        {"file size limit",
         [](const QString&) {
             std::signal(SIGXFSZ, SIG_IGN);
             // The soft limit only, so that it can be lifted again. The file as it is fits;
             // anything longer does not.
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 40;
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         [](const QString&) {
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const WriteBlocker& blocker : blockers) {
        Sandbox sandbox;
        SettingsNotices notices;
        SettingsFile settings(SettingsFile::defaultPath(), notices);
        ASSERT_TRUE(settings.write("claudePath", QString("/usr/bin/claude")));
        const QByteArray before = contents(settings.path());
        const QString folder = QFileInfo(settings.path()).absolutePath();
        if (!blocker.block(folder)) {
            blocker.unblock(folder);
            std::cerr << "not shown as this user: " << blocker.what << "\n";
            continue;
        }
        const bool first = settings.write("claudePath", QString(200, QChar('x')));
        const bool second = settings.write("aiEnabled", true);
        const QList<SettingsNotice> said = notices.take();
        blocker.unblock(folder);
        EXPECT_FALSE(first) << blocker.what;
        EXPECT_FALSE(second) << blocker.what;
        ASSERT_EQ(said.size(), 1) << blocker.what;
        EXPECT_EQ(said[0].title, "No se pudieron guardar los ajustes") << blocker.what;
        EXPECT_TRUE(said[0].text.endsWith(":\n" + settings.path())) << blocker.what;
        if (QFileInfo(settings.path()).isFile()) {
            EXPECT_EQ(contents(settings.path()), before) << blocker.what;
        }

        // A write that succeeds ends the run; the next failure is said again.
        ASSERT_TRUE(settings.write("aiEnabled", true)) << blocker.what;
        EXPECT_TRUE(notices.take().isEmpty()) << blocker.what;
        ASSERT_TRUE(blocker.block(folder)) << blocker.what;
        EXPECT_FALSE(settings.write("aiEnabled", false)) << blocker.what;
        blocker.unblock(folder);
        EXPECT_EQ(notices.take().size(), 1) << blocker.what;
    }
}

}  // namespace
}  // namespace lumvane::app
