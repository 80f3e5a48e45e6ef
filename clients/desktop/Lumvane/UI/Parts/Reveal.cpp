/*
 * Turns a request to show paths into a D-Bus call to the file manager, or into opening a folder
 * when that service cannot be had. The public methods choose the D-Bus method and prepare the
 * paths, and ask() does the sending. The fallback uses the folder of the first path only, whether
 * it is taken at once or after an error reply.
 */
#include "Lumvane/UI/Parts/Reveal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileInfo>

namespace lumvane::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

}  // namespace

Reveal::Reveal(QDBusConnection bus, Opener opener)
    : bus_(std::move(bus)), opener_(std::move(opener)) {}

QString Reveal::folderOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return info.absoluteFilePath();
    // A path that does not exist also ends here, judged by its text: "/a/b.txt" gives "/a".
    return info.absolutePath();
}

void Reveal::showFolder(const QString& path) const {
    // Asked to show a file as a folder, the file manager might open it; show it selected instead.
    const QFileInfo info(path);
    ask(info.exists() && !info.isDir() ? QStringLiteral("ShowItems")
                                       : QStringLiteral("ShowFolders"),
        {path});
}

void Reveal::showItem(const QString& path) const {
    ask(QStringLiteral("ShowItems"), {path});
}

void Reveal::showItems(const QStringList& paths) const {
    if (paths.isEmpty()) return;
    QStringList shown;
    for (const QString& path : paths) {
        QFileInfo info(path);
        // Climbs until something exists: with "/a/b" deleted, "/a/b/c.txt" becomes "/a". At the
        // root a path is its own parent, which ends the loop.
        while (!info.exists() && info.absolutePath() != info.absoluteFilePath())
            info = QFileInfo(info.absolutePath());
        shown.append(info.absoluteFilePath());
    }
    ask(QStringLiteral("ShowItems"), shown);
}

bool Reveal::serviceThere() const {
    if (!bus_.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus_.interface();
    if (!daemon) return false;
    if (daemon->isServiceRegistered(kService).value()) return true;
    // A file manager that is not running yet may still be started by the bus on the first call, so
    // being activatable counts as there.
    const QDBusReply<QStringList> activatable =
        daemon->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

void Reveal::ask(const QString& method, const QStringList& paths) const {
    // Needs at least one path: showItems() returns early on an empty list, and the other callers
    // pass exactly one.
    const QUrl folder = QUrl::fromLocalFile(folderOf(paths.first()));
    if (!serviceThere()) {
        opener_(folder);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.FileManager1"), method);
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
    message << uris << QString();
    // Not waited for; only a refusal falls back to opening the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    // The callback holds copies of the opener and the folder, not `this`, since the reply may come
    // after this object is gone. The watcher has no parent and deletes itself once finished.
    const Opener opener = opener_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener, folder](QDBusPendingCallWatcher* call) {
                         if (call->isError()) opener(folder);
                         call->deleteLater();
                     });
}

}  // namespace lumvane::app
