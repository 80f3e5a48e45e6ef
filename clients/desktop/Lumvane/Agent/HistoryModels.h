#pragma once

// What the engine answers about history: commits, graph rows and a commit's detail; and the
// start screen's summary of a recent repository, which the app builds itself.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Agent/WireHash.h"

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

template <>
struct WireFields<Commit> {
    static void visit(auto& commit, auto&& field) {
        field("sha", commit.sha);
        field("parents", commit.parents);
        field("author", commit.author);
        field("email", commit.email);
        field("date", commit.date);
        field("subject", commit.subject);
        field("refs", commit.refs);
    }
};

// One lane segment from a row down to the next row of the same list.
struct GraphLine {
    qint64 from = 0;
    qint64 to = 0;
    qint64 color = 0;

    bool operator==(const GraphLine&) const = default;
};

template <>
struct WireFields<GraphLine> {
    static void visit(auto& line, auto&& field) {
        field("from", line.from);
        field("to", line.to);
        field("color", line.color);
    }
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

template <>
struct WireFields<GraphRow> {
    static void visit(auto& row, auto&& field) {
        WireFields<Commit>::visit(row.commit, field);
        field("column", row.column);
        field("color", row.color);
        field("lines", row.lines);
    }
};

struct CommitFile {
    QString path;
    std::optional<QString> origPath;
    ChangeKind kind = ChangeKind::Modified;

    bool operator==(const CommitFile&) const = default;
};

template <>
struct WireFields<CommitFile> {
    static void visit(auto& file, auto&& field) {
        field("path", file.path);
        field("origPath", file.origPath);
        field("kind", file.kind);
    }
};

// The commit's seven keys and the detail's four sit flat in one JSON object.
struct CommitDetail {
    Commit commit;
    QString message;
    QString committer;
    qint64 committerDate = 0;
    QList<CommitFile> files;
};

template <>
struct WireFields<CommitDetail> {
    static void visit(auto& detail, auto&& field) {
        WireFields<Commit>::visit(detail.commit, field);
        field("message", detail.message);
        field("committer", detail.committer);
        field("committerDate", detail.committerDate);
        field("files", detail.files);
    }
};

// One recent repository as the start screen shows it.
struct RepoSummary {
    std::optional<RepoStatus> status;
    std::optional<GraphRow> lastCommit;
    // A remote is configured; asked only for a branch that follows none (false for any other,
    // and when it could not be read).
    bool hasRemote = false;

    // An operation in progress or a conflicted file; never without a status.
    bool hasConflicts() const;
    // Commits on a branch that follows no branch of a remote the repository has: none of them
    // was pushed from here.
    bool branchNeverPushed() const;
};

// Hashing consistent with equality, over every member.
inline size_t qHash(const Commit& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const GraphLine& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const GraphRow& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const CommitFile& value, size_t seed = 0) {
    return hashFields(value, seed);
}

}  // namespace lumvane::app
