#include "Lumvane/UI/Code/PermissionTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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
    const QString path = followingLinks(absolute);
    const QString root = followingLinks(QDir::cleanPath(repositoryRoot));
    const bool inside = path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
    return PermissionTarget{path, !inside};
}

}  // namespace lumvane::app
