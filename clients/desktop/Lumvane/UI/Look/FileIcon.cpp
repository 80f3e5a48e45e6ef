#include "Lumvane/UI/Look/FileIcon.h"

#include <QHash>

namespace lumvane::app {

QString fileIcon(const QString& path) {
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> table;
        table.insert(QStringLiteral("swift"), QStringLiteral("swift"));
        for (const char* ext : {"md", "txt", "rtf"}) table.insert(ext, QStringLiteral("doc.text"));
        for (const char* ext : {"png", "jpg", "jpeg", "gif", "webp", "svg", "heic"}) {
            table.insert(ext, QStringLiteral("photo"));
        }
        for (const char* ext : {"json", "yml", "yaml", "toml", "plist", "xml"}) {
            table.insert(ext, QStringLiteral("curlybraces"));
        }
        for (const char* ext : {"appiconset", "xcassets", "imageset"}) {
            table.insert(ext, QStringLiteral("folder"));
        }
        return table;
    }();

    // A folder path may end with a slash; its name is still the last component.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
    const QString name = trimmed.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    return symbols.value(extension, QStringLiteral("doc"));
}

}  // namespace lumvane::app
