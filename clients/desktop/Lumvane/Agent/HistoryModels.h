#pragma once

// What the engine answers about history: commits, graph rows and a commit's detail; and the
// start screen's summary of a recent repository, which the app builds itself.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

struct Commit {
    QString sha;
    QStringList parents;  // empty for a root commit
    QString author;
    QString email;
    qint64 date = 0;  // author date, Unix seconds
    QString subject;
    QStringList refs;  // decorations exactly as git prints them

    const QString& identity() const { return sha; }
    bool operator==(const Commit&) const = default;
};

// One lane segment from a row down to the next row of the same list.
struct GraphLine {
    qint64 from = 0;
    qint64 to = 0;
    qint64 color = 0;

    bool operator==(const GraphLine&) const = default;
};

// The commit's seven keys and the row's three sit flat in one JSON object.
struct GraphRow {
    Commit commit;
    qint64 column = 0;
    qint64 color = 0;  // unbounded; whoever draws maps it onto a palette
    QList<GraphLine> lines;

    const QString& identity() const { return commit.sha; }
    bool operator==(const GraphRow&) const = default;
};

struct CommitFile {
    QString path;
    std::optional<QString> origPath;
    ChangeKind kind = ChangeKind::Modified;

    bool operator==(const CommitFile&) const = default;
};

// The commit's seven keys and the detail's four sit flat in one JSON object.
struct CommitDetail {
    Commit commit;
    QString message;
    QString committer;
    qint64 committerDate = 0;
    QList<CommitFile> files;
};

// One recent repository as the start screen shows it.
struct RepoSummary {
    std::optional<RepoStatus> status;
    std::optional<GraphRow> lastCommit;

    // An operation in progress or a conflicted file; never without a status.
    bool hasConflicts() const;
};

Commit readWire(WireReader&, const Json&, const WirePath&, Tag<Commit>);
GraphLine readWire(WireReader&, const Json&, const WirePath&, Tag<GraphLine>);
GraphRow readWire(WireReader&, const Json&, const WirePath&, Tag<GraphRow>);
CommitFile readWire(WireReader&, const Json&, const WirePath&, Tag<CommitFile>);
CommitDetail readWire(WireReader&, const Json&, const WirePath&, Tag<CommitDetail>);

size_t qHash(const Commit& value, size_t seed = 0);
size_t qHash(const GraphLine& value, size_t seed = 0);
size_t qHash(const GraphRow& value, size_t seed = 0);
size_t qHash(const CommitFile& value, size_t seed = 0);

}  // namespace lumvane::app
