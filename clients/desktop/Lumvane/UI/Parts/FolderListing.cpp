/*
 * Blocking looks at the file system through POSIX calls; the functions share no state and report
 * failure as an outcome, an errno or an absent entry. A listing goes from a stat of the folder to
 * one read of its names, then to sorting each name as folder or file, and last to ordering. Sizes
 * and dates come in a second pass over the entries that the first pass returned. Places are found
 * by feeding the mount roots to the same folder read.
 */
#include "Lumvane/UI/Parts/FolderListing.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace lumvane::app {

namespace {

// The bytes a system call takes. Callers use constData() of the temporary, which is valid only
// until the end of that full expression.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed opendir never reaches
// closedir.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

// The entries of a folder by name, with what the read says of each; hidden ones left out.
// Empty when it cannot be read, with `error` set.
std::vector<std::pair<QString, unsigned char>> readFolder(const QString& path, int& error,
                                                          const std::function<bool()>& overtaken) {
    std::vector<std::pair<QString, unsigned char>> names;
    errno = 0;
    const OpenDir dir(::opendir(native(path).constData()));
    if (!dir) {
        error = errno;
        return names;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared before each read because the calls in between may leave a value in it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            error = errno;
            break;
        }
        // This also drops "." and "..".
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(QFile::decodeName(entry->d_name), entry->d_type);
        if (overtaken()) break;
    }
    return names;
}

// Numeric mode puts "foto2" before "foto10". Names the collator finds equal, such as two that
// differ only in case, fall back to a plain comparison, so the order doesn't depend on how the
// folder was read.
void sortEntries(QList<FolderEntry>& entries) {
    QCollator collator(QLocale(QLocale::Spanish, QLocale::Spain));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries.begin(), entries.end(), [&collator](const auto& a, const auto& b) {
        if (a.folder != b.folder) return a.folder;
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
}

}  // namespace

FolderListing listFolder(const QString& path, bool withFiles,
                         const std::function<bool()>& overtaken) {
    FolderListing listing;
    listing.path = path;
    struct stat folder {};
    // stat follows links, so a link to a folder is listed like the folder itself. ENOTDIR means
    // that a parent in the path is a file, which counts as Missing too.
    if (::stat(native(path).constData(), &folder) != 0) {
        listing.outcome = errno == ENOENT || errno == ENOTDIR ? FolderListing::Outcome::Missing
                                                              : FolderListing::Outcome::Unreadable;
        return listing;
    }
    if (!S_ISDIR(folder.st_mode)) {
        listing.outcome = FolderListing::Outcome::NotFolder;
        return listing;
    }
    int error = 0;
    const auto names = readFolder(path, error, overtaken);
    // A read that fails midway still shows the names it got. An empty folder leaves error at 0 and
    // is Listed with no entries.
    if (error != 0 && names.empty()) {
        listing.outcome = FolderListing::Outcome::Unreadable;
        return listing;
    }
    listing.outcome = FolderListing::Outcome::Listed;
    const QMimeDatabase types;
    for (const auto& [name, kind] : names) {
        if (overtaken()) break;
        bool isFolder = kind == DT_DIR;
        bool isFile = kind == DT_REG;
        // The read names a link as a link, and some file systems tell no kind at all, so stat has
        // to settle both. A link whose target is gone fails there and is left out.
        if (kind == DT_LNK || kind == DT_UNKNOWN) {
            struct stat target {};
            if (::stat(native(joined(path, name)).constData(), &target) != 0) continue;
            isFolder = S_ISDIR(target.st_mode);
            isFile = S_ISREG(target.st_mode);
        }
        // Sockets, pipes and devices have neither flag set, so they are left out even when files
        // are wanted.
        if (!isFolder && !(isFile && withFiles)) continue;
        FolderEntry entry;
        entry.name = name;
        entry.folder = isFolder;
        entry.type = isFolder
                         ? QStringLiteral("Carpeta")
                         : types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
        listing.entries << entry;
    }
    sortEntries(listing.entries);
    return listing;
}

// Works on its own copy of the list and keeps its order and length. When overtaken, the entries
// not reached keep size -1 and an invalid date.
QList<FolderEntry> describeEntries(const QString& path, QList<FolderEntry> entries,
                                   const std::function<bool()>& overtaken) {
    for (FolderEntry& entry : entries) {
        if (overtaken()) break;
        struct stat found {};
        if (::stat(native(joined(path, entry.name)).constData(), &found) != 0) continue;
        if (!S_ISDIR(found.st_mode)) entry.size = qint64(found.st_size);
        // Whole seconds and nanoseconds are joined as milliseconds: 2 s and 500000000 ns give 2000
        // + 500 = 2500.
        entry.modified = QDateTime::fromMSecsSinceEpoch(qint64(found.st_mtim.tv_sec) * 1000 +
                                                        found.st_mtim.tv_nsec / 1000000);
    }
    return entries;
}

QStringList mountRoots() {
    const uid_t uid = ::getuid();
    QString user;
    // sysconf returns -1 when it sets no limit, hence the fixed size as a fallback.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user with no entry gives 0 with `found` null, so both are checked. The name points into
    // `buffer` and is copied out while that lives.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        user = QFile::decodeName(found->pw_name);
    if (user.isEmpty()) user = qEnvironmentVariable("USER");
    QStringList roots;
    // A slash in the name would make the path lead to another folder. Without a usable name only
    // the gvfs root is offered.
    if (!user.isEmpty() && !user.contains(u'/'))
        roots << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    roots << QStringLiteral("/run/user/%1/gvfs").arg(uid);
    return roots;
}

QList<Place> mountedPlaces(const QStringList& roots) {
    QList<Place> places;
    // A root that is absent or unreadable gives no names and adds no places.
    for (const QString& root : roots) {
        const bool network = root.endsWith(QLatin1String("/gvfs"));
        int error = 0;
        QList<Place> found;
        for (const auto& [name, kind] : readFolder(root, error, [] { return false; })) {
            bool isFolder = kind == DT_DIR;
            // A share's folder is not looked into, one that no longer answers would hold this:
            // whatever GVfs lists is a mount.
            if (network) isFolder = kind != DT_REG;
            if (!network && (kind == DT_LNK || kind == DT_UNKNOWN)) {
                struct stat target {};
                isFolder = ::stat(native(joined(root, name)).constData(), &target) == 0 &&
                           S_ISDIR(target.st_mode);
            }
            if (isFolder)
                found << Place{network ? shareName(name) : name, joined(root, name), network};
        }
        // Sorted within its root only, so the order of the roots is kept in the result.
        std::sort(found.begin(), found.end(),
                  [](const Place& a, const Place& b) { return a.name < b.name; });
        places << found;
    }
    return places;
}

// Splits what follows the colon at commas into key and value: "sftp:host=nas,user=ana" gives host
// "nas" and returns it. A share needs its server to be shown by name; with nothing usable the
// folder's name comes back unchanged.
QString shareName(const QString& folderName) {
    const qsizetype colon = folderName.indexOf(u':');
    if (colon < 0) return folderName;
    QString server;
    QString share;
    QString host;
    for (const QString& part : folderName.mid(colon + 1).split(u',')) {
        const QString key = part.section(u'=', 0, 0);
        // Takes all that follows the first "=", so a value may hold more of them, and decodes it:
        // "mis%20fotos" reads "mis fotos".
        const QString value = QUrl::fromPercentEncoding(part.section(u'=', 1).toUtf8());
        if (key == QLatin1String("server")) server = value;
        if (key == QLatin1String("share")) share = value;
        if (key == QLatin1String("host")) host = value;
    }
    if (!share.isEmpty() && !server.isEmpty()) return QStringLiteral("%1 en %2").arg(share, server);
    if (!host.isEmpty()) return host;
    if (!server.isEmpty()) return server;
    return folderName;
}

// Makes one level only: a missing parent gives ENOENT, and a name already there gives EEXIST. The
// process's umask takes its bits off 0777.
int createFolder(const QString& parent, const QString& name) {
    return ::mkdir(native(joined(parent, name)).constData(), 0777) == 0 ? 0 : errno;
}

}  // namespace lumvane::app
