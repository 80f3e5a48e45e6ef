/*
 * Sorts changed paths by their text and folds a batch into one optional flag. `batchReport` starts
 * with no value and hands each path to `addToReport`, which changes the flag only for relevant
 * paths. The order of the paths does not matter.
 */
#include "Lumvane/Agent/WatchFilter.h"

namespace lumvane::app {

namespace {

const QString kGitInside = QStringLiteral("/.git/");

}  // namespace

// "/r/.git/refs/heads/main" leaves "refs/heads/main", which is metadata, while "/r/.gitignore" has
// no "/.git/" and belongs to the work tree.
PathRelevance classifyChangedPath(const QString& path) {
    const qsizetype split = path.indexOf(kGitInside);
    if (split < 0) {
        // The ".git" folder itself changes with every write inside it.
        if (path.endsWith(QLatin1String("/.git"))) return PathRelevance::Ignored;
        return PathRelevance::WorkingTree;
    }
    const QStringView rest = QStringView(path).mid(split + kGitInside.size());
    // This must come before the "refs/" test, or "refs/heads/main.lock" would count as metadata.
    if (rest.endsWith(QLatin1String(".lock"))) return PathRelevance::Ignored;
    if (rest.startsWith(QLatin1String("objects/"))) return PathRelevance::Ignored;
    if (rest.startsWith(QLatin1String("logs/"))) return PathRelevance::Ignored;
    if (rest == QLatin1String("HEAD") || rest == QLatin1String("index") ||
        rest == QLatin1String("MERGE_HEAD") || rest.startsWith(QLatin1String("refs/")) ||
        rest == QLatin1String("packed-refs") || rest == QLatin1String("FETCH_HEAD")) {
        return PathRelevance::GitMetadata;
    }
    return PathRelevance::Ignored;
}

std::optional<bool> batchReport(const QStringList& paths) {
    std::optional<bool> report;
    for (const QString& path : paths) addToReport(report, path);
    return report;
}

void addToReport(std::optional<bool>& report, const QString& path) {
    switch (classifyChangedPath(path)) {
        case PathRelevance::Ignored:
            break;
        case PathRelevance::WorkingTree:
            // Sets false only when nothing was reported yet; a true from an earlier metadata path
            // stays.
            report = report.value_or(false);
            break;
        case PathRelevance::GitMetadata:
            report = true;
            break;
    }
}

}  // namespace lumvane::app
