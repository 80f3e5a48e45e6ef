#pragma once

// What the engine answers about itself, repositories, the working tree and file diffs.

#include <QList>
#include <QString>
#include <optional>

#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

struct Hello {
    struct GitInfo {
        bool available = false;
        std::optional<QString> version;
        std::optional<QString> path;
        std::optional<bool> supportsConflictPreview;
        std::optional<QString> error;  // why git is unusable; only when not available
    };

    qint64 apiVersion = 0;
    QString agentVersion;
    GitInfo git;
    QString dataDir;
};

struct RecentRepo {
    QString id;
    QString name;
    QString path;
    qint64 lastOpened = 0;  // Unix seconds
    bool exists = false;

    const QString& identity() const { return id; }
    bool operator==(const RecentRepo&) const = default;
};

struct RepoInfo {
    QString id;  // sent back as "repositoryId"
    QString name;
    QString path;

    const QString& identity() const { return id; }
    bool operator==(const RepoInfo&) const = default;
};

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
enum class RepoState { Clean, Merging, Rebasing, CherryPicking, Reverting };
enum class SyncState { NoUpstream, UpToDate, Ahead, Behind, Diverged };

template <>
struct EnumTexts<ChangeKind> {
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
    QString path;
    std::optional<QString> origPath;     // source of a rename or copy
    std::optional<ChangeKind> staged;    // none: nothing staged for the path
    std::optional<ChangeKind> unstaged;  // "untracked" for a file git does not track
    bool conflicted = false;

    const QString& identity() const { return path; }
    bool operator==(const FileChange&) const = default;
};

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

struct DiffLine {
    enum class Kind { Context, Added, Removed };

    Kind kind = Kind::Context;
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    QString text;  // without the leading diff marker

    bool operator==(const DiffLine&) const = default;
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

    bool operator==(const Hunk&) const = default;
};

struct FileDiff {
    QString path;
    bool binary = false;
    bool truncated = false;  // the engine cut the diff at its size limit
    qint64 additions = 0;
    qint64 deletions = 0;
    QList<Hunk> hunks;
};

struct ShaResult {
    QString sha;
};

// The plain acknowledgement of most changing methods.
struct OK {
    bool ok = false;
};

Hello::GitInfo readWire(WireReader&, const Json&, const WirePath&, Tag<Hello::GitInfo>);
Hello readWire(WireReader&, const Json&, const WirePath&, Tag<Hello>);
RecentRepo readWire(WireReader&, const Json&, const WirePath&, Tag<RecentRepo>);
RepoInfo readWire(WireReader&, const Json&, const WirePath&, Tag<RepoInfo>);
FileChange readWire(WireReader&, const Json&, const WirePath&, Tag<FileChange>);
RepoStatus readWire(WireReader&, const Json&, const WirePath&, Tag<RepoStatus>);
DiffLine readWire(WireReader&, const Json&, const WirePath&, Tag<DiffLine>);
Hunk readWire(WireReader&, const Json&, const WirePath&, Tag<Hunk>);
FileDiff readWire(WireReader&, const Json&, const WirePath&, Tag<FileDiff>);
ShaResult readWire(WireReader&, const Json&, const WirePath&, Tag<ShaResult>);
OK readWire(WireReader&, const Json&, const WirePath&, Tag<OK>);

size_t qHash(const RecentRepo& value, size_t seed = 0);
size_t qHash(const RepoInfo& value, size_t seed = 0);
size_t qHash(const FileChange& value, size_t seed = 0);
size_t qHash(const DiffLine& value, size_t seed = 0);
size_t qHash(const Hunk& value, size_t seed = 0);

}  // namespace lumvane::app
