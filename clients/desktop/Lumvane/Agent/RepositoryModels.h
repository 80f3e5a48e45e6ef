/*
 * Defines the value types for these replies, with a WireFields specialization per struct that
 * pairs wire keys with members and an EnumTexts table per enum that pairs values with wire texts.
 * RepoStatus holds FileChanges, and FileDiff holds Hunks made of DiffLines. Types with identity()
 * separate "the same item" from "unchanged": identity is one key member, while equality covers all
 * members. A wire key changed here must also change in the readWire overload that reads it.
 */
#pragma once

// What the engine answers about itself, repositories, the working tree and file diffs.

#include <QList>
#include <QString>
#include <optional>

#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Agent/WireHash.h"

namespace lumvane::app {

// The engine's answer to "agent.hello". The state of git is a part of its own, so the engine can
// introduce itself even where git is unusable.
struct Hello {
    struct GitInfo {
        bool available = false;
        std::optional<QString> version;
        std::optional<QString> path;
        // None means the engine did not say, which differs from a plain false.
        std::optional<bool> supportsConflictPreview;
        std::optional<QString> error;  // why git is unusable; only when not available
    };

    qint64 apiVersion = 0;
    QString agentVersion;
    GitInfo git;
    QString dataDir;
};

template <>
struct WireFields<Hello::GitInfo> {
    // Covers the nested struct only; Hello's own visit hands over git as one field.
    static void visit(auto& git, auto&& field) {
        field("available", git.available);
        field("version", git.version);
        field("path", git.path);
        field("supportsConflictPreview", git.supportsConflictPreview);
        field("error", git.error);
    }
};

template <>
struct WireFields<Hello> {
    static void visit(auto& hello, auto&& field) {
        field("apiVersion", hello.apiVersion);
        field("agentVersion", hello.agentVersion);
        field("git", hello.git);
        field("dataDir", hello.dataDir);
    }
};

struct RecentRepo {
    QString id;
    QString name;
    QString path;
    // Qt's millisecond functions need this times 1000: 1700000000 here is 1700000000000 there.
    qint64 lastOpened = 0;  // Unix seconds
    bool exists = false;

    // Opening a repository again may change lastOpened but not id, so the old and new entries
    // share an identity while == tells them apart.
    const QString& identity() const { return id; }
    bool operator==(const RecentRepo&) const = default;
};

template <>
struct WireFields<RecentRepo> {
    static void visit(auto& repo, auto&& field) {
        field("id", repo.id);
        field("name", repo.name);
        field("path", repo.path);
        field("lastOpened", repo.lastOpened);
        field("exists", repo.exists);
    }
};

struct RepoInfo {
    QString id;  // sent back as "repositoryId"
    QString name;
    QString path;

    const QString& identity() const { return id; }
    bool operator==(const RepoInfo&) const = default;
};

template <>
struct WireFields<RepoInfo> {
    static void visit(auto& repo, auto&& field) {
        field("id", repo.id);
        field("name", repo.name);
        field("path", repo.path);
    }
};

// What "repo.initCheck" finds in a folder the engine would make a repository in: the entries
// directly inside it, counted up to a limit; `more` when the count stopped there.
struct FolderEntries {
    // Exact only while more is false. Entries 0 without more is an empty folder; entries 100 with
    // more means the count stopped at 100 and the folder may hold more.
    qint64 entries = 0;
    bool more = false;

    bool operator==(const FolderEntries&) const = default;
};

template <>
struct WireFields<FolderEntries> {
    static void visit(auto& folder, auto&& field) {
        field("entries", folder.entries);
        field("more", folder.more);
    }
};

// Describes one side of a file's change, staged or unstaged; a FileChange can carry a different
// kind for each.
enum class ChangeKind {
    Added,
    Modified,
    Deleted,
    Renamed,
    Copied,
    TypeChanged,
    Untracked,
    Conflicted
};
// Every value but Clean names an operation still under way. Edited files do not show here; they
// are listed in RepoStatus::files.
enum class RepoState { Clean, Merging, Rebasing, CherryPicking, Reverting };
// Sums up the ahead and behind counts: 2 and 0 is Ahead, 0 and 3 is Behind, 2 and 3 is Diverged, 0
// and 0 is UpToDate. NoUpstream is needed because zero counts alone could not tell it from
// UpToDate.
enum class SyncState { NoUpstream, UpToDate, Ahead, Behind, Diverged };

template <>
struct EnumTexts<ChangeKind> {
    // A new kind needs a row and a larger size. If only the size grew, the spare row would pair
    // Added with an empty text.
    static constexpr std::array<std::pair<ChangeKind, std::string_view>, 8> cases{{
        {ChangeKind::Added, "added"},
        {ChangeKind::Modified, "modified"},
        {ChangeKind::Deleted, "deleted"},
        {ChangeKind::Renamed, "renamed"},
        {ChangeKind::Copied, "copied"},
        {ChangeKind::TypeChanged, "typeChanged"},
        {ChangeKind::Untracked, "untracked"},
        {ChangeKind::Conflicted, "conflicted"},
    }};
};

template <>
struct EnumTexts<RepoState> {
    static constexpr std::array<std::pair<RepoState, std::string_view>, 5> cases{{
        {RepoState::Clean, "clean"},
        {RepoState::Merging, "merging"},
        {RepoState::Rebasing, "rebasing"},
        {RepoState::CherryPicking, "cherryPicking"},
        {RepoState::Reverting, "reverting"},
    }};
};

template <>
struct EnumTexts<SyncState> {
    static constexpr std::array<std::pair<SyncState, std::string_view>, 5> cases{{
        {SyncState::NoUpstream, "noUpstream"},
        {SyncState::UpToDate, "upToDate"},
        {SyncState::Ahead, "ahead"},
        {SyncState::Behind, "behind"},
        {SyncState::Diverged, "diverged"},
    }};
};

struct FileChange {
    // After a rename this is the new path, and origPath holds the old one.
    QString path;
    std::optional<QString> origPath{};     // source of a rename or copy
    std::optional<ChangeKind> staged{};    // none: nothing staged for the path
    std::optional<ChangeKind> unstaged{};  // "untracked" for a file git does not track
    // A flag beside the two kinds, read from its own wire key and not worked out from
    // ChangeKind::Conflicted.
    bool conflicted = false;

    // The path is the key, so a renamed file counts as another item, not as the old one changed.
    const QString& identity() const { return path; }
    bool operator==(const FileChange&) const = default;
};

template <>
struct WireFields<FileChange> {
    static void visit(auto& file, auto&& field) {
        field("path", file.path);
        field("origPath", file.origPath);
        field("staged", file.staged);
        field("unstaged", file.unstaged);
        field("conflicted", file.conflicted);
    }
};

// A snapshot of the whole working tree; state, sync and the counts arrive as separate fields, and
// nothing in the struct keeps them in step.
struct RepoStatus {
    std::optional<QString> head;    // none before the first commit
    std::optional<QString> branch;  // none while HEAD is detached
    std::optional<QString> upstream;
    qint64 ahead = 0;
    qint64 behind = 0;
    RepoState state = RepoState::Clean;
    SyncState sync = SyncState::NoUpstream;
    QList<FileChange> files;
};

template <>
struct WireFields<RepoStatus> {
    static void visit(auto& status, auto&& field) {
        field("head", status.head);
        field("branch", status.branch);
        field("upstream", status.upstream);
        field("ahead", status.ahead);
        field("behind", status.behind);
        field("state", status.state);
        field("sync", status.sync);
        field("files", status.files);
    }
};

struct DiffLine {
    enum class Kind { Context, Added, Removed };

    Kind kind = Kind::Context;
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    QString text;  // without the leading diff marker

    bool operator==(const DiffLine&) const = default;
};

template <>
struct WireFields<DiffLine> {
    static void visit(auto& line, auto&& field) {
        field("kind", line.kind);
        field("oldLine", line.oldLine);
        field("newLine", line.newLine);
        field("text", line.text);
    }
};

template <>
struct EnumTexts<DiffLine::Kind> {
    static constexpr std::array<std::pair<DiffLine::Kind, std::string_view>, 3> cases{{
        {DiffLine::Kind::Context, "context"},
        {DiffLine::Kind::Added, "added"},
        {DiffLine::Kind::Removed, "removed"},
    }};
};

struct Hunk {
    QString header;
    QList<DiffLine> lines;

    // Compares the lines in order as well as the header, so the cost grows with the hunk's length.
    bool operator==(const Hunk&) const = default;
};

template <>
struct WireFields<Hunk> {
    static void visit(auto& hunk, auto&& field) {
        field("header", hunk.header);
        field("lines", hunk.lines);
    }
};

struct FileDiff {
    QString path;
    // Check this and truncated before reading the hunks: an empty or short list need not mean that
    // little changed.
    bool binary = false;
    bool truncated = false;  // the engine cut the diff at its size limit
    qint64 additions = 0;
    qint64 deletions = 0;
    QList<Hunk> hunks;
};

template <>
struct WireFields<FileDiff> {
    static void visit(auto& diff, auto&& field) {
        field("path", diff.path);
        field("binary", diff.binary);
        field("truncated", diff.truncated);
        field("additions", diff.additions);
        field("deletions", diff.deletions);
        field("hunks", diff.hunks);
    }
};

// Answers both "commit.create" and "conflict.complete" with the resulting commit.
struct ShaResult {
    QString sha;
};

template <>
struct WireFields<ShaResult> {
    static void visit(auto& result, auto&& field) { field("sha", result.sha); }
};

// The plain acknowledgement of most changing methods.
struct OK {
    // Starts false, so a default-built value does not pass for success.
    bool ok = false;
};

template <>
struct WireFields<OK> {
    static void visit(auto& result, auto&& field) { field("ok", result.ok); }
};

// Hashing consistent with equality, over every member.
inline size_t qHash(const RecentRepo& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const RepoInfo& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const FileChange& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const DiffLine& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const Hunk& value, size_t seed = 0) {
    return hashFields(value, seed);
}

}  // namespace lumvane::app
