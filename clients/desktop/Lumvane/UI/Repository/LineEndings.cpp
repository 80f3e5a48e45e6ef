#include "Lumvane/UI/Repository/LineEndings.h"

#include <QList>
#include <algorithm>

namespace lumvane::app::lineendings {

namespace {

struct Line {
    QString content;
    QString ending;  // "\n", "\r\n", or empty for the text after the last line feed
};

QList<Line> splitLines(const QString& text) {
    QList<Line> lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            lines.append(Line{text.mid(start), QString()});
            return lines;
        }
        const bool crlf = end > start && text.at(end - 1) == QLatin1Char('\r');
        lines.append(Line{text.mid(start, end - start - (crlf ? 1 : 0)),
                          crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        start = end + 1;
    }
}

bool isMarkerLine(const QString& content) {
    for (const char* marker : {"<<<<<<<", "=======", ">>>>>>>", "|||||||"}) {
        if (content.startsWith(QLatin1String(marker))) return true;
    }
    return false;
}

// The ending most lines of the file use; the marker lines (always "\n") do not count.
QString usualEnding(const QList<Line>& lines) {
    int crlf = 0;
    int lf = 0;
    for (const Line& line : lines) {
        if (line.ending.isEmpty() || isMarkerLine(line.content)) continue;
        (line.ending.size() == 2 ? crlf : lf) += 1;
    }
    return crlf > lf ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

}  // namespace

QString editorText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const Line& line : splitLines(text)) {
        shown += line.content;
        if (!line.ending.isEmpty()) shown += QLatin1Char('\n');
    }
    return shown;
}

QString applyEdit(const QString& previous, const QString& edited) {
    const QList<Line> before = splitLines(previous);
    const QStringList after = edited.split(QLatin1Char('\n'));
    const qsizetype oldCount = before.size();
    const qsizetype newCount = after.size();
    // Unchanged lines at the start (never the old last line, which has no ending) and at the
    // end (the last lines of both, which end alike).
    const qsizetype limit = std::min(oldCount, newCount);
    qsizetype head = 0;
    while (head < limit - 1 && before[head].content == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < limit - head &&
           before[oldCount - 1 - tail].content == after[newCount - 1 - tail]) {
        ++tail;
    }
    const QString usual = usualEnding(before);
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    QString text;
    for (qsizetype index = 0; index < newCount; ++index) {
        text += after[index];
        if (index == newCount - 1) break;
        if (index < head) {
            text += before[index].ending;
        } else if (index >= newCount - tail) {
            text += before[index - (newCount - oldCount)].ending;
        } else {
            // Lines changed one for one keep their endings; added or removed lines make the
            // changed stretch take the file's usual ending.
            const qsizetype replaced = index;
            const bool inPlace = oldMiddle == newMiddle && replaced < oldCount - 1;
            text += inPlace ? before[replaced].ending : usual;
        }
    }
    return text;
}

}  // namespace lumvane::app::lineendings
