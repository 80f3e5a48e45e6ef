#include "Lumvane/Agent/BranchModels.h"

#include "Lumvane/Agent/WireHash.h"

namespace lumvane::app {

QString Branch::identity() const {
    return (remote ? QStringLiteral("r/") : QStringLiteral("l/")) + name;
}

Branch readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Branch>) {
    FieldReader f(reader, value, at);
    return {
        .name = f.required<QString>("name"),
        .remote = f.required<bool>("remote"),
        .current = f.required<bool>("current"),
        .sha = f.required<QString>("sha"),
        .upstream = f.optional<QString>("upstream"),
        .ahead = f.required<qint64>("ahead"),
        .behind = f.required<qint64>("behind"),
        .upstreamGone = f.required<bool>("upstreamGone"),
        .subject = f.required<QString>("subject"),
        .date = f.required<qint64>("date"),
    };
}

Remote readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Remote>) {
    FieldReader f(reader, value, at);
    return {
        .name = f.required<QString>("name"),
        .fetchUrl = f.required<QString>("fetchUrl"),
        .pushUrl = f.required<QString>("pushUrl"),
    };
}

RemoteCheck readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<RemoteCheck>) {
    FieldReader f(reader, value, at);
    return {
        .connected = f.required<bool>("connected"),
        .errorKind = f.optional<QString>("errorKind"),
        .message = f.optional<QString>("message"),
    };
}

MergeResult readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<MergeResult>) {
    FieldReader f(reader, value, at);
    return {
        .fastForward = f.required<bool>("fastForward"),
        .conflicts = f.required<QStringList>("conflicts"),
        .head = f.optional<QString>("head"),
    };
}

// "conflict" exactly makes a conflict region; any other kind is read as common text.
ConflictVersions::Segment readWire(WireReader& reader, const Json& value, const WirePath& at,
                                   Tag<ConflictVersions::Segment>) {
    FieldReader f(reader, value, at);
    const QString kind = f.required<QString>("kind");
    if (reader.failed()) return ConflictVersions::Common{};
    if (kind == QLatin1String("conflict")) {
        return ConflictVersions::Conflict{
            .ours = f.required<QString>("ours"),
            .base = f.optional<QString>("base"),
            .theirs = f.required<QString>("theirs"),
        };
    }
    return ConflictVersions::Common{.text = f.required<QString>("text")};
}

ConflictVersions readWire(WireReader& reader, const Json& value, const WirePath& at,
                          Tag<ConflictVersions>) {
    FieldReader f(reader, value, at);
    return {
        .path = f.required<QString>("path"),
        .base = f.optional<QString>("base"),
        .ours = f.optional<QString>("ours"),
        .theirs = f.optional<QString>("theirs"),
        .working = f.optional<QString>("working"),
        .binary = f.required<bool>("binary"),
        .segments = f.required<QList<ConflictVersions::Segment>>("segments"),
    };
}

DiscardResult readWire(WireReader& reader, const Json& value, const WirePath& at,
                       Tag<DiscardResult>) {
    FieldReader f(reader, value, at);
    return {
        .ok = f.required<bool>("ok"),
        .backupPath = f.optional<QString>("backupPath"),
    };
}

size_t qHash(const Branch& v, size_t seed) {
    return WireHash(seed)
        .add(v.name)
        .add(v.remote)
        .add(v.current)
        .add(v.sha)
        .add(v.upstream)
        .add(v.ahead)
        .add(v.behind)
        .add(v.upstreamGone)
        .add(v.subject)
        .add(v.date)
        .value();
}

size_t qHash(const Remote& v, size_t seed) {
    return WireHash(seed).add(v.name).add(v.fetchUrl).add(v.pushUrl).value();
}

size_t qHash(const ConflictVersions::Common& v, size_t seed) {
    return WireHash(seed).add(v.text).value();
}

size_t qHash(const ConflictVersions::Conflict& v, size_t seed) {
    return WireHash(seed).add(v.ours).add(v.base).add(v.theirs).value();
}

size_t qHash(const ConflictVersions::Segment& v, size_t seed) {
    return WireHash(seed).add(v).value();
}

}  // namespace lumvane::app
