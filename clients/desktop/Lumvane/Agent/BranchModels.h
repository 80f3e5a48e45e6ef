#pragma once

// What the engine answers about branches, remotes, merges, conflicts and discarding.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

struct Branch {
    QString name;  // a remote-tracking branch begins with its remote's name and "/"
    bool remote = false;
    bool current = false;
    QString sha;
    std::optional<QString> upstream;
    qint64 ahead = 0;
    qint64 behind = 0;
    bool upstreamGone = false;
    QString subject;
    qint64 date = 0;  // committer time of the tip, Unix seconds

    // "l/" or "r/" and the name, so a local and a remote branch of one name never collide.
    QString identity() const;
    bool operator==(const Branch&) const = default;
};

struct Remote {
    QString name;
    QString fetchUrl;
    QString pushUrl;

    const QString& identity() const { return name; }
    bool operator==(const Remote&) const = default;
};

struct RemoteCheck {
    bool connected = false;
    std::optional<QString> errorKind;  // the engine's error kind, free text
    std::optional<QString> message;
};

struct MergeResult {
    bool fastForward = false;
    QStringList conflicts;  // not empty: the merge stopped and waits for resolution
    std::optional<QString> head;
};

struct ConflictVersions {
    struct Common {
        QString text;

        bool operator==(const Common&) const = default;
    };
    struct Conflict {
        QString ours;
        std::optional<QString> base;
        QString theirs;

        bool operator==(const Conflict&) const = default;
    };
    using Segment = std::variant<Common, Conflict>;

    QString path;
    std::optional<QString> base;
    std::optional<QString> ours;
    std::optional<QString> theirs;
    std::optional<QString> working;
    bool binary = false;
    QList<Segment> segments;
};

struct DiscardResult {
    bool ok = false;
    std::optional<QString> backupPath;  // none when nothing was copied
};

Branch readWire(WireReader&, const Json&, const WirePath&, Tag<Branch>);
Remote readWire(WireReader&, const Json&, const WirePath&, Tag<Remote>);
RemoteCheck readWire(WireReader&, const Json&, const WirePath&, Tag<RemoteCheck>);
MergeResult readWire(WireReader&, const Json&, const WirePath&, Tag<MergeResult>);
ConflictVersions::Segment readWire(WireReader&, const Json&, const WirePath&,
                                   Tag<ConflictVersions::Segment>);
ConflictVersions readWire(WireReader&, const Json&, const WirePath&, Tag<ConflictVersions>);
DiscardResult readWire(WireReader&, const Json&, const WirePath&, Tag<DiscardResult>);

size_t qHash(const Branch& value, size_t seed = 0);
size_t qHash(const Remote& value, size_t seed = 0);
size_t qHash(const ConflictVersions::Common& value, size_t seed = 0);
size_t qHash(const ConflictVersions::Conflict& value, size_t seed = 0);
size_t qHash(const ConflictVersions::Segment& value, size_t seed = 0);

}  // namespace lumvane::app
