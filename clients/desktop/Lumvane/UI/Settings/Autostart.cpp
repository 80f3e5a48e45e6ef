/*
 * Turns the start with the session on by writing a small desktop entry, and off by deleting it.
 * The file is the only state: enabled reads it anew on each call, and setEnabled reports a failure
 * as text and success as nullopt. The program path passes through desktopExecValue on its way into
 * the Exec line.
 */
#include "Lumvane/UI/Settings/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lumvane::app {

QString desktopExecValue(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        // In an Exec value '%' begins a field code, so a folder named 50% is written as 50%%.
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // The string escapes of the file come on top of the quoting.
    QString value;
    // Has to be a second pass, since it also doubles the backslashes the first one added: a$b
    // becomes a\$b after quoting and a\\$b in the file.
    for (const QChar c : quoted) {
        if (c == u'\\') {
            value += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            value += QStringLiteral("\\n");
        } else if (c == u'\t') {
            value += QStringLiteral("\\t");
        } else if (c == u'\r') {
            value += QStringLiteral("\\r");
        } else {
            value += c;
        }
    }
    return value;
}

AutostartEntry::AutostartEntry()
    : AutostartEntry(defaultFile(), QCoreApplication::applicationFilePath()) {}

AutostartEntry::AutostartEntry(QString file, QString program)
    : file_(std::move(file)), program_(std::move(program)) {}

QString AutostartEntry::defaultFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the base directory rules say.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/lumvane.desktop");
}

// A file that can't be opened counts as off. Keys outside the [Desktop Entry] group are skipped,
// so a Hidden in another group has no effect. Spaces around the key and the value are ignored, but
// case matters.
bool AutostartEntry::enabled() const {
    QFile entry(file_);
    if (!entry.open(QIODevice::ReadOnly)) return false;
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        const QByteArray line = entry.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) continue;
        if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
            return false;
    }
    return true;
}

std::optional<QString> AutostartEntry::setEnabled(bool on) const {
    if (!on) {
        QFile entry(file_);
        if (!entry.exists() || entry.remove()) return std::nullopt;
        return entry.errorString();
    }
    // A failure to make the folder shows as the failure to open the file in it.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile entry(file_);
    if (!entry.open(QIODevice::WriteOnly)) return entry.errorString();
    // The result of the write needs no check here: QSaveFile remembers a write error, commit then
    // fails, and the previous file stays as it was.
    entry.write(contents(program_));
    if (!entry.commit()) return entry.errorString();
    return std::nullopt;
}

QByteArray AutostartEntry::contents(const QString& program) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Lumvane\nExec=");
    text += desktopExecValue(program);
    text += QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

}  // namespace lumvane::app
