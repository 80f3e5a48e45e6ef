// The looks at the file system behind the chooser's list and places, made off the window's
// thread (LatestWork runs them): what a folder holds, which places to offer, and making a
// folder. Each may wait on a slow share; none touches a widget.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumvane::app {

// One entry of a folder, with what its row shows.
struct FolderEntry {
    QString name;
    bool folder = false;  // a link to a folder counts as one
    QString type;         // «Carpeta», else the file's kind as its name tells
    // Once described (a look at each entry, after the listing).
    qint64 size = -1;  // files only
    QDateTime modified;
};

// What a folder holds, hidden entries left out, folders first and then by name.
struct FolderListing {
    enum class Outcome { Listed, Missing, NotFolder, Unreadable };

    QString path;
    Outcome outcome = Outcome::Missing;
    QList<FolderEntry> entries;
};

// Lists `path`: its folders, and its regular files too when `withFiles`. A look at the folder,
// one read of it, and a look at an entry only where the read does not tell a folder from a file
// (a link). Stops early once `overtaken` says so (the listing is dropped then anyway).
FolderListing listFolder(const QString& path, bool withFiles,
                         const std::function<bool()>& overtaken);

// The same entries with their size and date, a look at each; those that went meanwhile keep
// neither.
QList<FolderEntry> describeEntries(const QString& path, QList<FolderEntry> entries,
                                   const std::function<bool()>& overtaken);

// A place beside the list.
struct Place {
    QString name;
    QString path;
    bool network = false;  // a share mounted by the desktop (GVfs)
};

// The folders where the system mounts the user's disks and shares: /media/<user>,
// /run/media/<user> and /run/user/<uid>/gvfs. The user's name may come from a directory service
// far away, so this too runs off the window's thread.
QStringList mountRoots();
// The folders mounted under those roots, in order, hidden ones left out.
QList<Place> mountedPlaces(const QStringList& roots);
// How a GVfs mount's folder ("smb-share:server=nas,share=fotos") reads: «fotos en nas».
QString shareName(const QString& folderName);

// Makes the folder `name` in `parent`; 0, else the errno of the failure.
int createFolder(const QString& parent, const QString& name);

}  // namespace lumvane::app
