// How a changed file is presented: its effective kind and, from it, the letter, colour and text
// of its badge and the filter that counts it.
#pragma once

#include <QColor>
#include <QString>

#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app {

// A conflict first, then the working tree's kind, then the index's, else "modified".
ChangeKind effectiveKind(const FileChange& file);
QString kindLetter(ChangeKind kind);
QColor kindColor(ChangeKind kind);
// The word for a kind: "Nuevo", "Modificado", "Eliminado", …
QString kindWord(ChangeKind kind);
// "Nuevo", "Modificado", …, with " (parcialmente preparado)" when both kinds are present.
QString kindText(const FileChange& file);
// Counted under "Nuevos" (added or untracked) rather than "Modificados".
bool countsAsNew(const FileChange& file);

// The last component of a path, and what stands before it (empty at the top).
QString fileName(const QString& path);
QString folderPart(const QString& path);

}  // namespace lumvane::app
