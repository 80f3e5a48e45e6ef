/*
 * Gives the app plain value types for the engine's branch, remote, merge, conflict and discard
 * answers, each paired with a WireFields specialization that binds JSON names to members. Decoding
 * starts from such a list of fields; a conflict segment is the exception, since its readWire
 * overload looks at "kind" before choosing which list to read. Branch, Remote and the segment
 * types also have equality and a qHash, so they can serve as keys in Qt's hashed containers. A new
 * member has to be added both to its struct and to the matching visit.
 */
#pragma once

// What the engine answers about branches, remotes, merges, conflicts and discarding.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Agent/WireHash.h"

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

template <>
struct WireFields<Branch> {
    // The object is taken as auto& so that one list binds to a mutable value being filled and to a
    // const value being read.
    static void visit(auto& branch, auto&& field) {
        field("name", branch.name);
        field("remote", branch.remote);
        field("current", branch.current);
        field("sha", branch.sha);
        field("upstream", branch.upstream);
        field("ahead", branch.ahead);
        field("behind", branch.behind);
        field("upstreamGone", branch.upstreamGone);
        field("subject", branch.subject);
        field("date", branch.date);
    }
};

struct Remote {
    QString name;
    QString fetchUrl;
    QString pushUrl;

    // Returns a reference into this object, so it must not outlive the Remote; Branch::identity()
    // builds a new string instead.
    const QString& identity() const { return name; }
    bool operator==(const Remote&) const = default;
};

template <>
struct WireFields<Remote> {
    static void visit(auto& remote, auto&& field) {
        field("name", remote.name);
        field("fetchUrl", remote.fetchUrl);
        field("pushUrl", remote.pushUrl);
    }
};

// A failed check is an answer in itself: connected is false and the reason travels in the optional
// members, apart from any failure of the call.
struct RemoteCheck {
    bool connected = false;
    std::optional<QString> errorKind;  // the engine's error kind, free text
    std::optional<QString> message;
};

template <>
struct WireFields<RemoteCheck> {
    static void visit(auto& check, auto&& field) {
        field("connected", check.connected);
        field("errorKind", check.errorKind);
        field("message", check.message);
    }
};

struct MergeResult {
    bool fastForward = false;
    QStringList conflicts;  // not empty: the merge stopped and waits for resolution
    std::optional<QString> head;
};

template <>
struct WireFields<MergeResult> {
    static void visit(auto& merge, auto&& field) {
        field("fastForward", merge.fastForward);
        field("conflicts", merge.conflicts);
        field("head", merge.head);
    }
};

struct ConflictVersions {
    struct Common {
        QString text;

        bool operator==(const Common&) const = default;
    };
    // The optional base keeps a region without a base text distinct from one whose base is empty,
    // and equality tells the two apart.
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

// "kind" is not listed here or for Conflict because readWire has already used it to pick the
// variant's case; the case held is then the only record of it.
template <>
struct WireFields<ConflictVersions::Common> {
    static void visit(auto& common, auto&& field) { field("text", common.text); }
};

template <>
struct WireFields<ConflictVersions::Conflict> {
    static void visit(auto& conflict, auto&& field) {
        field("ours", conflict.ours);
        field("base", conflict.base);
        field("theirs", conflict.theirs);
    }
};

template <>
struct WireFields<ConflictVersions> {
    static void visit(auto& versions, auto&& field) {
        field("path", versions.path);
        field("base", versions.base);
        field("ours", versions.ours);
        field("theirs", versions.theirs);
        field("working", versions.working);
        field("binary", versions.binary);
        field("segments", versions.segments);
    }
};

struct DiscardResult {
    bool ok = false;
    std::optional<QString> backupPath;  // none when nothing was copied
};

template <>
struct WireFields<DiscardResult> {
    static void visit(auto& result, auto&& field) {
        field("ok", result.ok);
        field("backupPath", result.backupPath);
    }
};

// A segment's "kind" chooses its case: "conflict" exactly, else common text.
ConflictVersions::Segment readWire(WireReader&, const Json&, const WirePath&,
                                   Tag<ConflictVersions::Segment>);

// Hashing consistent with equality, over every member.
inline size_t qHash(const Branch& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const Remote& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ConflictVersions::Common& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ConflictVersions::Conflict& value, size_t seed = 0) {
    return hashFields(value, seed);
}
// A variant has no WireFields of its own, so it goes through WireHash directly. Qt finds this
// overload by argument-dependent lookup, as the variant's template arguments live in this
// namespace.
inline size_t qHash(const ConflictVersions::Segment& value, size_t seed = 0) {
    return WireHash(seed).add(value).value();
}

}  // namespace lumvane::app
