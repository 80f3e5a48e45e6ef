#include "Lumvane/UI/Code/PermissionTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace lumvane::app {

namespace {

// The path with the links of its longest existing beginning followed: a file written through a
// link lands where the link points, and a file not there yet goes into its real folder. A link
// that leads nowhere yet is followed too, since what is written through it is created there.
QString followingLinks(const QString& path, int links = 0) {
    QString existing = path;
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.isSymLink() && links < 40) {
            rest.prepend(info.symLinkTarget());
            return followingLinks(QDir::cleanPath(rest.join(u'/')), links + 1);
        }
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) return path;
        rest.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty()) return path;
    return rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest.join(u'/'));
}

bool underProc(const QString& path) {
    return path == QLatin1String("/proc") || path.startsWith(QLatin1String("/proc/"));
}

// Where the walk to `path` (absolute) enters /proc, with the rest as written, when it does: a
// link there (`/proc/self/cwd`) leads where the program that opens it stands, not where this
// app does, so the path is told only as far as the walk goes into /proc.
std::optional<QString> intoProc(const QString& path) {
    QStringList ahead = path.split(u'/', Qt::SkipEmptyParts);
    std::reverse(ahead.begin(), ahead.end());
    QString at = QStringLiteral("/");
    for (int links = 0; !ahead.isEmpty() && !underProc(at);) {
        const QString name = ahead.takeLast();
        if (name == QLatin1String(".")) continue;
        if (name == QLatin1String("..")) {
            at = QFileInfo(at).path();
            continue;
        }
        const QString next = QDir::cleanPath(at + u'/' + name);
        const QFileInfo info(next);
        if (!info.isSymLink()) {
            if (!info.exists()) return std::nullopt;
            at = next;
            continue;
        }
        const QString target = info.symLinkTarget();
        if (++links > 40 || target.isEmpty()) return std::nullopt;
        at = QStringLiteral("/");
        const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) ahead.append(*it);
    }
    if (!underProc(at)) return std::nullopt;
    std::reverse(ahead.begin(), ahead.end());
    return QDir::cleanPath(at + u'/' + ahead.join(u'/'));
}

}  // namespace

std::optional<PermissionTarget> permissionTarget(const QString& inputJson,
                                                 const QString& repositoryRoot) {
    if (repositoryRoot.isEmpty()) return std::nullopt;
    const QJsonObject input = QJsonDocument::fromJson(inputJson.toUtf8()).object();
    QString named;
    for (const char* key : {"file_path", "notebook_path", "path"}) {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            named = value.toString();
            break;
        }
    }
    if (named.isEmpty()) return std::nullopt;
    // A leading "~" is the home folder to the program's tools, never a folder of that name.
    if (named == QLatin1String("~") || named.startsWith(QLatin1String("~/")))
        named = QDir::homePath() + named.mid(1);
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(named) ? named : repositoryRoot + u'/' + named);
    if (const std::optional<QString> proc = intoProc(absolute))
        return PermissionTarget{*proc, true};
    const QString path = followingLinks(absolute);
    const QString root = followingLinks(QDir::cleanPath(repositoryRoot));
    const bool inside = path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
    return PermissionTarget{path, !inside};
}

}  // namespace lumvane::app
