#pragma once

// Which changed paths under a watched work tree are worth a refresh. Plain logic over path
// texts: exact, case-sensitive comparisons, no normalisation.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumvane::app {

enum class PathRelevance {
    Ignored,
    WorkingTree,  // a file of the work tree (or the watched folder itself)
    GitMetadata,  // HEAD, the index, a ref, MERGE_HEAD, packed-refs or FETCH_HEAD
};

// The first "/.git/" decides, so a nested repository's metadata counts as metadata; lock
// files, objects and reflogs never count.
PathRelevance classifyChangedPath(const QString& path);

// The report of one batch of changed paths: none when no path is relevant, else whether a
// relevant path lies inside a ".git" folder.
std::optional<bool> batchReport(const QStringList& paths);

// Adds one more changed path to a batch's report.
void addToReport(std::optional<bool>& report, const QString& path);

}  // namespace lumvane::app
