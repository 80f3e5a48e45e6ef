// The text rules behind the conflict resolver: which segments are conflicts and how they are
// numbered, the result text rebuilt from the user's picks, and whether a text still holds
// conflict-marker lines. Pure functions of their inputs.
#pragma once

#include "Lumvane/Agent/BranchModels.h"

#include <QList>
#include <QMap>
#include <QString>

namespace lumvane::app::conflicttext {

// The pick for one conflict; `both` is the local side followed by the incoming side.
enum class Choice { ours, theirs, both };

// Picks keyed by the conflict segment's index among all segments; a missing key is undecided.
using Choices = QMap<int, Choice>;

struct ConflictEntry {
    int number = 0;  // 1-based among the conflicts
    int key = 0;     // index in the segment list
    ConflictVersions::Conflict conflict;

    bool operator==(const ConflictEntry&) const = default;
};

QList<ConflictEntry> conflictList(const QList<ConflictVersions::Segment>& segments);

// Undecided conflicts come back in marker form; marker lines end with a bare line feed while
// the segments' own line endings are kept as they are.
QString rebuild(const QList<ConflictVersions::Segment>& segments, const Choices& choices);

// Some line begins with seven "<" or seven ">".
bool hasMarkers(const QString& text);

}  // namespace lumvane::app::conflicttext
