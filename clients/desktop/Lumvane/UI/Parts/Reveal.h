// Shows a folder, or a file inside its folder, in the desktop's file manager. The freedesktop
// FileManager1 service on the session bus is asked first; without it the folder itself is
// handed to the desktop's opener. A file is never opened or run.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace lumvane::app {

class Reveal {
  public:
    using Opener = std::function<bool(const QUrl&)>;

    Reveal(QDBusConnection bus, Opener opener);

    // Opens a file-manager window at the folder.
    void showFolder(const QString& path) const;
    // Opens its folder with the file selected.
    void showItem(const QString& path) const;
    // Selects several files at once; a file no longer on disk is shown through the nearest
    // folder that still is. Without the file manager the first one's folder opens.
    void showItems(const QStringList& paths) const;

    // The folder handed to the opener when the file manager is not there: the path when it is
    // a folder, else the folder holding it.
    static QString folderOf(const QString& path);

  private:
    void ask(const QString& method, const QStringList& paths) const;
    bool serviceThere() const;

    QDBusConnection bus_;
    Opener opener_;
};

}  // namespace lumvane::app
