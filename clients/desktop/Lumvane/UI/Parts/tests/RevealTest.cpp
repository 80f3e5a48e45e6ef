// Revealing folders and files on the test's own session bus: through a fake FileManager1
// service when one is registered, else by handing the folder to the opener.
#include "Lumvane/UI/Parts/Reveal.h"
#include "apptesting/EventLoop.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

namespace lumvane::app {
namespace {

using testing::settle;
using testing::waitUntil;

// A file manager that only records what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    // One entry for each call received: the method name, a space, then the URIs joined by commas.
    QStringList calls;

  public slots:
    // Slots are exported under their own names, so the name and the parameter types must match the
    // FileManager1 method. The second argument, the startup id, is ignored.
    void ShowFolders(const QStringList& uris, const QString&) {
        calls << "ShowFolders " + uris.join(',');
    }
    void ShowItems(const QStringList& uris, const QString&) {
        calls << "ShowItems " + uris.join(',');
    }
};

// Gives each test a temporary folder with one script in it and a Reveal whose opener only records
// URLs, so no real application starts.
class RevealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "runs inside its own D-Bus session";
        folder_ = QDir(dir_.path()).filePath("repo uno");
        // A shell script is the telling case: handing it to an opener could run it instead of
        // showing where it lies.
        file_ = folder_ + "/a.sh";
        QDir().mkpath(folder_);
        QFile script(file_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
    }

    // Makes a fresh Reveal for each call. Its opener reports success and keeps the URL in opened_,
    // so the fixture must outlive it.
    Reveal reveal() {
        return Reveal(QDBusConnection::sessionBus(), [this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }

    QTemporaryDir dir_;
    QString folder_;
    QString file_;
    QList<QUrl> opened_;
};

TEST_F(RevealTest, TheFileManagerServiceIsAskedWhenItIsThere) {
    // The fake sits on a second, named connection, so the calls from Reveal cross the bus as they
    // would to another program.
    QDBusConnection fakeBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    FakeFileManager fake;
    // The object is registered before the service name, so whoever sees the name finds an object
    // ready to answer.
    ASSERT_TRUE(fakeBus.registerObject("/org/freedesktop/FileManager1", &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fakeBus.registerService("org.freedesktop.FileManager1"));

    const QString folderUri = QUrl::fromLocalFile(folder_).toString();
    const QString fileUri = QUrl::fromLocalFile(file_).toString();
    ASSERT_TRUE(folderUri.startsWith("file:///"));
    enum class Ask { Folder, Item, Items };
    // In the last case neither borrado.txt nor its parent "gone" exists, so the nearest folder
    // that does, folder_, stands in for it. Both URIs must arrive in one call, in the order given.
    const struct {
        const char* what;
        Ask ask;
        QStringList paths;
        QString call;
    } cases[] = {
        {"a folder", Ask::Folder, {folder_}, "ShowFolders " + folderUri},
        {"a file in its folder", Ask::Item, {file_}, "ShowItems " + fileUri},
        {"a file given as a folder is only selected", Ask::Folder, {file_}, "ShowItems " + fileUri},
        {"several files at once, a deleted one through its folder",
         Ask::Items,
         {file_, folder_ + "/gone/borrado.txt"},
         "ShowItems " + fileUri + "," + folderUri},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the wait below can only be ended by this case's call.
        fake.calls.clear();
        if (c.ask == Ask::Item) {
            reveal().showItem(c.paths.first());
        } else if (c.ask == Ask::Items) {
            reveal().showItems(c.paths);
        } else {
            reveal().showFolder(c.paths.first());
        }
        // The fake lives in this same thread, so its slots run only while the event loop turns.
        ASSERT_TRUE(waitUntil([&] { return !fake.calls.isEmpty(); })) << c.what;
        EXPECT_EQ(fake.calls, QStringList{c.call}) << c.what;
    }
    settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(opened_.isEmpty()) << "the opener stays out of it";
    // Gives the name back, so that a later test on the same bus finds no file manager.
    fakeBus.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

TEST_F(RevealTest, WithoutTheServiceTheFolderIsOpenedNeverAFile) {
    reveal().showFolder(folder_);
    reveal().showItem(file_);
    reveal().showFolder(file_);
    // Two paths, one of them deleted, share a folder, so it is opened once: four calls give four
    // URLs, not five.
    reveal().showItems({file_, folder_ + "/borrado.txt"});
    const QUrl folder = QUrl::fromLocalFile(folder_);
    // Compared without waiting, so the opener has to be called before each method returns.
    EXPECT_EQ(opened_, (QList<QUrl>{folder, folder, folder, folder}));
}

}  // namespace
}  // namespace lumvane::app

#include "RevealTest.moc"
