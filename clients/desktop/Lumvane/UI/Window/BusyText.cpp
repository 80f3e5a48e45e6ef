/*
 * Puts busy processes and the wait for a lock into Spanish sentences. Outside text is first
 * cleaned to one line, then shortened, then put into a sentence; cleaning comes first because
 * writing out invisible characters can lengthen the text.
 */
#include "Lumvane/UI/Window/BusyText.h"

#include "Lumvane/UI/Window/ErrorAlert.h"

#include <QStringList>

#include <algorithm>

namespace lumvane::app {

namespace {

// A command line long enough to say what runs, short enough for a dialog.
constexpr qsizetype kLongestCommand = 120;

QString shortened(QString line) {
    if (line.size() <= kLongestCommand) return line;
    // One place is left for the ellipsis: a line of 121 becomes 119 characters and "…", 120 in
    // all.
    qsizetype cut = kLongestCommand - 1;
    // A surrogate pair is never split: if its first half would end the text, that half goes too.
    if (line.at(cut - 1).isHighSurrogate()) --cut;
    line.truncate(cut);
    return line + QChar(0x2026);
}

QString pidText(qint64 pid) {
    return QStringLiteral("(proceso %1)").arg(pid);
}

}  // namespace

bool gitAtWork(const QList<BusyProcess>& processes) {
    return std::any_of(processes.begin(), processes.end(),
                       [](const BusyProcess& process) { return process.git; });
}

QString oneLine(const QString& text) {
    QString line = alertDetail(text);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return line;
}

QString busyProcessesText(const QList<BusyProcess>& processes) {
    QStringList gits;
    QStringList others;
    for (const BusyProcess& process : processes) {
        if (process.git) {
            // Both values go into one arg() call, so a "%2" inside a command line stays as
            // written.
            gits << QStringLiteral("«%1» %2").arg(shortened(oneLine(process.command)),
                                                  pidText(process.pid));
        } else {
            others << QStringLiteral("%1 %2").arg(shortened(oneLine(process.name)),
                                                  pidText(process.pid));
        }
    }
    // The git sentence comes first, each sentence has its own line, and no process gives an empty
    // string.
    QStringList sentences;
    if (!gits.isEmpty()) {
        sentences << QStringLiteral(
                         "Git sigue trabajando en el repositorio: %1. Deja que termine "
                         "o ciérralo antes de volver a intentarlo.")
                         .arg(gits.join(QStringLiteral(", ")));
    }
    if (!others.isEmpty()) {
        sentences << QStringLiteral("Programas abiertos en la carpeta del repositorio: %1.")
                         .arg(others.join(QStringLiteral(", ")));
    }
    return sentences.join(QLatin1Char('\n'));
}

// No value means the lock may go now; 1 gives "1 segundo", 45 gives "45 segundos".
QString lockOfferText(std::optional<qint64> secondsLeft) {
    if (!secondsLeft) return QStringLiteral("Si ningún programa de Git lo usa, puedes quitarlo.");
    return QStringLiteral("Si ningún programa de Git lo usa, podrás quitarlo dentro de %1 %2.")
        .arg(*secondsLeft)
        .arg(*secondsLeft == 1 ? QStringLiteral("segundo") : QStringLiteral("segundos"));
}

}  // namespace lumvane::app
