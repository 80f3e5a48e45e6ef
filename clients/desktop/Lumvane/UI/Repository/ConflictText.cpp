/*
 * Numbers the conflicts in a segment list, rebuilds the file text from the user's picks and scans
 * text for marker lines. conflictList and rebuild both count positions over the whole list, so an
 * entry's key is what rebuild looks up in the choices. The functions keep no state between calls.
 */
#include "Lumvane/UI/Repository/ConflictText.h"

namespace lumvane::app::conflicttext {

QList<ConflictEntry> conflictList(const QList<ConflictVersions::Segment>& segments) {
    QList<ConflictEntry> entries;
    for (int index = 0; index < segments.size(); ++index) {
        if (const auto* conflict = std::get_if<ConflictVersions::Conflict>(&segments[index])) {
            // The size is read before the append, so numbering starts at 1: for common, conflict,
            // common, conflict the numbers are 1 and 2 and the keys 1 and 3.
            entries.append(ConflictEntry{int(entries.size()) + 1, index, *conflict});
        }
    }
    return entries;
}

QString rebuild(const QList<ConflictVersions::Segment>& segments, const Choices& choices) {
    QString text;
    for (int index = 0; index < segments.size(); ++index) {
        if (const auto* common = std::get_if<ConflictVersions::Common>(&segments[index])) {
            text += common->text;
            continue;
        }
        const auto& conflict = std::get<ConflictVersions::Conflict>(segments[index]);
        const auto pick = choices.constFind(index);
        // No side is assumed for an undecided conflict; the base section appears only if the
        // conflict carries a base.
        if (pick == choices.constEnd()) {
            text += QStringLiteral("<<<<<<< local\n");
            text += conflict.ours;
            if (conflict.base) {
                text += QStringLiteral("||||||| base\n");
                text += *conflict.base;
            }
            text += QStringLiteral("=======\n");
            text += conflict.theirs;
            text += QStringLiteral(">>>>>>> entrante\n");
            continue;
        }
        switch (*pick) {
            case Choice::ours:
                text += conflict.ours;
                break;
            case Choice::theirs:
                text += conflict.theirs;
                break;
            case Choice::both:
                text += conflict.ours;
                text += conflict.theirs;
                break;
        }
    }
    return text;
}

bool hasMarkers(const QString& text) {
    static const QString opening(7, QLatin1Char('<'));
    static const QString closing(7, QLatin1Char('>'));
    qsizetype start = 0;
    // A text ending in a line feed leaves start equal to the size; that last pass sees an empty
    // line and finds no further line feed, which ends the loop.
    while (start <= text.size()) {
        const QStringView line = QStringView(text).mid(start);
        // Lines of "=" or "|" are not counted.
        if (line.startsWith(opening) || line.startsWith(closing)) return true;
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) break;
        start = end + 1;
    }
    return false;
}

}  // namespace lumvane::app::conflicttext
