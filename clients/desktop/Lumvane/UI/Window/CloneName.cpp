/*
 * Works out, from text alone, the folder name and destination of a clone and whether it may start.
 * A typed name wins over the one derived from the address.
 */
#include "Lumvane/UI/Window/CloneName.h"

#include <QDir>
#include <QRegularExpression>

namespace lumvane::app {

QString derivedName(const QString& url) {
    static const QRegularExpression separators(QStringLiteral("[/:]"));
    // As git names the folder: without the scheme, and without the user part (a token, say),
    // which runs to the last "@" before the first "/".
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype slash = url.indexOf(u'/', start);
    const qsizetype end = slash < 0 ? url.size() : slash;
    // With nothing before the slash, as in "/a@b", end - 1 would be -1, which makes lastIndexOf
    // search from the back and take the "@" of the path.
    if (end > start) {
        const qsizetype at = url.lastIndexOf(u'@', end - 1);
        if (at >= start) start = at + 1;
    }
    // "host:team/app.git" splits into "host", "team" and "app.git" and gives "app"; empty pieces
    // are skipped, so a trailing slash changes nothing.
    const QStringList pieces = url.mid(start).split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return {};
    QString name = pieces.last();
    if (name.endsWith(QLatin1String(".git"))) name.chop(4);
    if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
    return name;
}

QString trimmedAddress(const QString& url) {
    qsizetype begin = 0;
    qsizetype end = url.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(url[begin])) ++begin;
    while (end > begin && blank(url[end - 1])) --end;
    return url.mid(begin, end - begin);
}

bool canClone(const QString& url, const QString& name) {
    return !trimmedAddress(url).isEmpty() && (!name.isEmpty() || !derivedName(url).isEmpty());
}

QString cloneDestination(const QString& parent, const QString& url, const QString& name) {
    const QString folder = name.isEmpty() ? derivedName(url) : name;
    if (parent.isEmpty()) return folder;
    // "/srv" and "/srv/" both lead to "/srv/app" for the folder "app".
    return parent.endsWith(u'/') ? parent + folder : parent + u'/' + folder;
}

QString defaultCloneParent() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Proyectos"));
}

}  // namespace lumvane::app
