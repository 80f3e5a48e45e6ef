// The settings file: typed round trips, where it lives, failed writes, a corrupt file, files
// that are not small regular files, and what is said about the troubles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
    EXPECT_TRUE(contents(again.path()).contains("\"aiEnabled\":true"));
    EXPECT_TRUE(contents(again.path()).contains("\"textScale\":1.15"));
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
             // The soft limit only: a user other than root could not lift a hard one again,
             // and every later test of the program would fail to write.
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 64;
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

// The permission bits of the entry at `path` (a link's own, not its target's).
mode_t modeOf(const QString& path) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) return 0;
    return entry.st_mode & 07777;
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
        // Said at once, with the copy that already holds every byte, for the user alone to
        // read; the file is untouched.
        EXPECT_EQ(contents(copy), c.content) << c.what;
        EXPECT_EQ(modeOf(copy), 0600) << c.what;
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

// A copy kept by an earlier run that others could read is made the user's alone, even when it
// already holds the bytes.
TEST(SettingsFile, AnEarlierCopyOpenToOthersIsMadePrivate) {
    Sandbox sandbox;
    SettingsNotices notices;
    SettingsFile settings(SettingsFile::defaultPath(), notices);
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    const QByteArray corrupt = "{\"claudeEnabled\": tru";
    sandbox.writeFile(settings.path(), corrupt);
    const QString copy = settings.path() + ".bad";
    sandbox.writeFile(copy, corrupt);
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0644), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(contents(copy), corrupt);
    EXPECT_EQ(modeOf(copy), 0600);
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

// Opens a FIFO's other end again and again once `patience` has passed, for as long as it lives,
// so that a reader waiting on the FIFO is let through instead of waiting for good: a read that
// waited fails its test, never hangs it.
class FifoRescue {
  public:
    FifoRescue(const QString& path, std::chrono::seconds patience)
        : path_(QFile::encodeName(path).toStdString()), thread_([this, patience] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, patience, [this] { return done_; })) return;
              waited_ = true;
              // A reader that waits in open() counts as one: this opening lets it through.
              while (!done_) {
                  const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) ::close(fd);
                  ended_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
              }
          }) {}
    ~FifoRescue() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

    // Whether a reader had to be let through.
    bool waited() const { return waited_; }

  private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> waited_{false};
    std::thread thread_;
};

QByteArray validJsonOf(qint64 size) {
    const QByteArray head = "{\"claudeEnabled\": true, \"relleno\": \"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

QString linkTarget(const QString& path) {
    return QFileInfo(path).symLinkTarget();
}

TEST(SettingsFile, ARegularFileOfAtMostOneMebibyteIsReadAndALinkToOneIsFollowed) {
    Sandbox sandbox;
    SettingsNotices notices;
    SettingsFile settings(SettingsFile::defaultPath(), notices);
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    sandbox.writeFile(settings.path(), validJsonOf(SettingsFile::kMaxBytes));
    ASSERT_EQ(QFileInfo(settings.path()).size(), SettingsFile::kMaxBytes);
    EXPECT_EQ(settings.readBool("claudeEnabled").get(), std::optional<bool>(true));

    // A link to a file kept elsewhere (a dotfiles folder): read and written through.
    const QString kept = sandbox.folder("dotfiles") + "/lumvane.json";
    sandbox.writeFile(kept, "{\"claudePath\": \"/opt/claude\"}");
    ASSERT_TRUE(QFile::remove(settings.path()));
    ASSERT_TRUE(QFile::link(kept, settings.path()));
    EXPECT_EQ(settings.readText("claudePath").get(), std::optional<QString>("/opt/claude"));
    ASSERT_TRUE(settings.write("claudeEnabled", true));
    EXPECT_EQ(linkTarget(settings.path()), kept);
    EXPECT_EQ(Json::parse(contents(kept).toStdString()),
              Json({{"claudePath", "/opt/claude"}, {"claudeEnabled", true}}));
    EXPECT_TRUE(notices.take().isEmpty());
}

TEST(SettingsFile, AnyOtherFileIsSetAsideUnreadSaidOnceAndThenReplaced) {
    const QString notAFile =
        "No se pudieron leer los ajustes|El archivo de ajustes no es un "
        "archivo normal, así que Lumvane usa los ajustes iniciales. Se apartó "
        "a:\n";
    const QString tooLarge =
        "No se pudieron leer los ajustes|El archivo de ajustes ocupa más de 1 "
        "MiB, así que Lumvane usa los ajustes iniciales. Se apartó a:\n";
    const struct {
        const char* what;
        // Makes the file at the path; the other file it names, if any.
        std::function<QString(Sandbox&, const QString&)> make;
        QString said;
    } cases[] = {
        {"a FIFO",
         [](Sandbox&, const QString& path) {
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
             return QString();
         },
         notAFile},
        {"a link to /dev/zero",
         [](Sandbox&, const QString& path) {
             QFile::link("/dev/zero", path);
             return QStringLiteral("/dev/zero");
         },
         notAFile},
        {"valid JSON of one mebibyte and a byte",
         [](Sandbox& sandbox, const QString& path) {
             sandbox.writeFile(path, validJsonOf(SettingsFile::kMaxBytes + 1));
             return QString();
         },
         tooLarge},
        {"a link to such a file",
         [](Sandbox& sandbox, const QString& path) {
             const QString large = sandbox.folder("grande") + "/settings.json";
             sandbox.writeFile(large, validJsonOf(SettingsFile::kMaxBytes + 1));
             QFile::link(large, path);
             return large;
         },
         tooLarge},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        SettingsNotices notices;
        SettingsFile settings(SettingsFile::defaultPath(), notices);
        QDir().mkpath(QFileInfo(settings.path()).absolutePath());
        const QString named = c.make(sandbox, settings.path());
        const QString aside = settings.path() + ".bad";
        struct stat made {};
        ASSERT_EQ(::lstat(QFile::encodeName(settings.path()).constData(), &made), 0) << c.what;

        FifoRescue rescue(settings.path(), std::chrono::seconds(10));
        ::testing::internal::CaptureStderr();
        const SettingValue<bool> read = settings.readBool("claudeEnabled");
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(rescue.waited()) << c.what << ": the read waited on the file";
        EXPECT_TRUE(read.absent()) << c.what;

        // Moved aside as it was, never read nor copied: the very entry, a link still a link.
        struct stat moved {};
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &moved), 0) << c.what;
        EXPECT_EQ(moved.st_ino, made.st_ino) << c.what;
        EXPECT_EQ(moved.st_mode, made.st_mode) << c.what;
        if (!named.isEmpty()) {
            EXPECT_EQ(linkTarget(aside), named) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(settings.path())) << c.what;
        EXPECT_EQ(noticeTexts(notices), QStringList{c.said + aside}) << c.what;

        // More reads and another holder find the initial settings and say nothing more; the
        // first change writes a file of its own, and the one set aside stays as it is.
        const SettingsFile other(settings.path(), notices);
        EXPECT_FALSE(other.contains("claudeEnabled")) << c.what;
        ASSERT_TRUE(settings.write("claudePath", QString("/usr/bin/claude"))) << c.what;
        EXPECT_TRUE(QFileInfo(settings.path()).isFile()) << c.what;
        EXPECT_FALSE(QFileInfo(settings.path()).isSymLink()) << c.what;
        EXPECT_EQ(Json::parse(contents(settings.path()).toStdString()),
                  Json({{"claudePath", "/usr/bin/claude"}}))
            << c.what;
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &moved), 0) << c.what;
        EXPECT_EQ(moved.st_ino, made.st_ino) << c.what;
        EXPECT_TRUE(notices.take().isEmpty()) << c.what;
    }
}

// A link to a file that holds no settings (a private key, the process's environment) is moved
// aside as a link: nothing of what it names is copied anywhere, and that file stays as it was.
TEST(SettingsFile, ALinkToWhatIsNotSettingsIsMovedAsideNeverCopied) {
    const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n";
    const struct {
        const char* what;
        // Makes the file the link names; its path.
        std::function<QString(Sandbox&)> make;
    } cases[] = {
        {"a private key",
         [&key](Sandbox& sandbox) {
             const QString named = sandbox.folder(".ssh") + "/id_ed25519";
             sandbox.writeFile(named, key);
             ::chmod(QFile::encodeName(named).constData(), 0600);
             return named;
         }},
        {"the process's environment",
         [](Sandbox&) { return QStringLiteral("/proc/self/environ"); }},
        {"a JSON value that is not an object",
         [](Sandbox& sandbox) {
             const QString named = sandbox.folder("datos") + "/lista.json";
             sandbox.writeFile(named, "[1, 2]");
             return named;
         }},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        SettingsNotices notices;
        SettingsFile settings(SettingsFile::defaultPath(), notices);
        QDir().mkpath(QFileInfo(settings.path()).absolutePath());
        const QString named = c.make(sandbox);
        ASSERT_TRUE(QFile::link(named, settings.path())) << c.what;
        const QByteArray before = contents(named);
        struct stat made {};
        ASSERT_EQ(::lstat(QFile::encodeName(settings.path()).constData(), &made), 0) << c.what;
        const QString aside = settings.path() + ".bad";

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(settings.readBool("claudeEnabled").absent()) << c.what;
        ::testing::internal::GetCapturedStderr();
        // The link itself, moved.
        struct stat moved {};
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &moved), 0) << c.what;
        EXPECT_TRUE(S_ISLNK(moved.st_mode)) << c.what;
        EXPECT_EQ(moved.st_ino, made.st_ino) << c.what;
        EXPECT_EQ(linkTarget(aside), named) << c.what;
        EXPECT_FALSE(QFileInfo::exists(settings.path())) << c.what;
        if (!named.startsWith("/proc/")) {
            EXPECT_EQ(contents(named), before) << c.what;
        }
        EXPECT_EQ(noticeTexts(notices),
                  QStringList{"No se pudieron leer los ajustes|El archivo de ajustes es un enlace "
                              "a un archivo que no contiene ajustes, así que Lumvane usa los "
                              "ajustes iniciales y no toca el archivo al que apunta. Se apartó "
                              "a:\n" +
                              aside})
            << c.what;

        // The first change writes a file of its own; the link set aside stays a link.
        ASSERT_TRUE(settings.write("claudePath", QString("/usr/bin/claude"))) << c.what;
        EXPECT_FALSE(QFileInfo(settings.path()).isSymLink()) << c.what;
        EXPECT_EQ(Json::parse(contents(settings.path()).toStdString()),
                  Json({{"claudePath", "/usr/bin/claude"}}))
            << c.what;
        EXPECT_EQ(linkTarget(aside), named) << c.what;
        if (!named.startsWith("/proc/")) {
            EXPECT_EQ(contents(named), before) << c.what;
        }
        EXPECT_TRUE(notices.take().isEmpty()) << c.what;
    }
}

// A file that cannot be opened is left as it is: the first read says so once, naming it, and
// the initial settings are used.
TEST(SettingsFile, AFileThatCannotBeOpenedIsLeftAsItIsAndSaidOnce) {
    const struct {
        const char* what;
        // Makes the entry; false when this user cannot be kept from opening it (root reads a
        // file whatever its permission).
        std::function<bool(Sandbox&, const QString&)> make;
    } cases[] = {
        {"a folder", [](Sandbox&, const QString& path) { return QDir().mkpath(path); }},
        {"a link to itself", [](Sandbox&, const QString& path) { return QFile::link(path, path); }},
        {"a link to /proc/self/mem",
         [](Sandbox&, const QString& path) { return QFile::link("/proc/self/mem", path); }},
        {"a file without permission",
         [](Sandbox& sandbox, const QString& path) {
             sandbox.writeFile(path, "{\"claudeEnabled\": true}");
             ::chmod(QFile::encodeName(path).constData(), 0);
             return ::access(QFile::encodeName(path).constData(), R_OK) != 0;
         }},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        SettingsNotices notices;
        SettingsFile settings(SettingsFile::defaultPath(), notices);
        QDir().mkpath(QFileInfo(settings.path()).absolutePath());
        if (!c.make(sandbox, settings.path())) {
            std::cerr << "not shown as this user: " << c.what << "\n";
            continue;
        }
        struct stat made {};
        ASSERT_EQ(::lstat(QFile::encodeName(settings.path()).constData(), &made), 0) << c.what;

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(settings.readBool("claudeEnabled").absent()) << c.what;
        EXPECT_TRUE(settings.readText("claudePath").absent()) << c.what;
        const SettingsFile other(settings.path(), notices);
        EXPECT_FALSE(other.contains("claudeEnabled")) << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(noticeTexts(notices),
                  QStringList{"No se pudieron leer los ajustes|No se pudo abrir el archivo de "
                              "ajustes, así que Lumvane usa los ajustes iniciales y deja el "
                              "archivo como está:\n" +
                              settings.path()})
            << c.what;
        struct stat now {};
        ASSERT_EQ(::lstat(QFile::encodeName(settings.path()).constData(), &now), 0) << c.what;
        EXPECT_EQ(now.st_ino, made.st_ino) << c.what;
        EXPECT_EQ(now.st_mode, made.st_mode) << c.what;
        EXPECT_FALSE(QFileInfo::exists(settings.path() + ".bad")) << c.what;
    }
}

// The file is written compactly, so that a file near the limit stays readable after a change; a
// change that would make it larger than the app reads back is refused, said once, and leaves
// the file as it was.
TEST(SettingsFile, AWrittenFileNeverOutgrowsWhatIsRead) {
    Sandbox sandbox;
    SettingsNotices notices;
    SettingsFile settings(SettingsFile::defaultPath(), notices);
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    // Many short settings: written with indentation, they would take a tenth more.
    QByteArray near = "{\"claudeEnabled\":false";
    for (int i = 0; near.size() < SettingsFile::kMaxBytes - 40; ++i)
        near += ",\"k" + QByteArray::number(100000 + i) + "\":\"v\"";
    near +=
        ",\"relleno\":\"" + QByteArray(SettingsFile::kMaxBytes - 2 - near.size() - 14, 'x') + "\"}";
    ASSERT_EQ(near.size(), SettingsFile::kMaxBytes - 2);
    sandbox.writeFile(settings.path(), near);

    ASSERT_TRUE(settings.write("claudeEnabled", true));
    EXPECT_LE(QFileInfo(settings.path()).size(), SettingsFile::kMaxBytes);
    const SettingsFile next(settings.path(), notices);
    EXPECT_EQ(next.readBool("claudeEnabled").get(), std::optional<bool>(true));
    EXPECT_EQ(next.readText("k100000").get(), std::optional<QString>("v"));
    EXPECT_TRUE(notices.take().isEmpty());

    const QByteArray before = contents(settings.path());
    EXPECT_FALSE(settings.write("claudePath", QString(4096, QChar('x'))));
    EXPECT_FALSE(settings.write("aiProvider", QString(4096, QChar('y'))));
    EXPECT_EQ(contents(settings.path()), before);
    EXPECT_EQ(next.readBool("claudeEnabled").get(), std::optional<bool>(true));
    EXPECT_TRUE(next.readText("claudePath").absent());
    EXPECT_EQ(noticeTexts(notices),
              QStringList{"No se pudieron guardar los ajustes|Los ajustes ocuparían más de 1 MiB, "
                          "más de lo que Lumvane puede leer, así que no se guardan: los cambios "
                          "se aplican ahora, pero se perderán al cerrar Lumvane. El archivo sigue "
                          "como estaba:\n" +
                          settings.path()});
}

TEST(SettingsFile, ACorruptFileIsCopiedIntoAFileOfItsOwnNeverThroughALink) {
    // Under the copy's name, a link set aside before (to /dev/zero, say; here to a file).
    Sandbox sandbox;
    SettingsFile settings(SettingsFile::defaultPath(), SettingsNotices::shared());
    QDir().mkpath(QFileInfo(settings.path()).absolutePath());
    const QString named = sandbox.folder("elsewhere") + "/kept.json";
    sandbox.writeFile(named, "{}");
    ASSERT_TRUE(QFile::link(named, settings.path() + ".bad"));

    const QByteArray corrupt = "{\"claudeEnabled\": tru";
    sandbox.writeFile(settings.path(), corrupt);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(settings.readBool("claudeEnabled").absent());
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QFileInfo(settings.path() + ".bad").isSymLink());
    EXPECT_EQ(contents(settings.path() + ".bad"), corrupt);
    EXPECT_EQ(contents(named), "{}");
}

}  // namespace
}  // namespace lumvane::app
