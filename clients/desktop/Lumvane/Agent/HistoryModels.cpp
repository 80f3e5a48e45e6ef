#include "Lumvane/Agent/HistoryModels.h"

#include <algorithm>

#include "Lumvane/Agent/WireHash.h"

namespace lumvane::app {

bool RepoSummary::hasConflicts() const {
    if (!status) return false;
    if (status->state != RepoState::Clean) return true;
    return std::any_of(status->files.begin(), status->files.end(),
                       [](const FileChange& file) { return file.conflicted; });
}

namespace {

Commit readCommitFields(FieldReader& f) {
    return {
        .sha = f.required<QString>("sha"),
        .parents = f.required<QStringList>("parents"),
        .author = f.required<QString>("author"),
        .email = f.required<QString>("email"),
        .date = f.required<qint64>("date"),
        .subject = f.required<QString>("subject"),
        .refs = f.required<QStringList>("refs"),
    };
}

}  // namespace

Commit readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Commit>) {
    FieldReader f(reader, value, at);
    return readCommitFields(f);
}

GraphLine readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<GraphLine>) {
    FieldReader f(reader, value, at);
    return {
        .from = f.required<qint64>("from"),
        .to = f.required<qint64>("to"),
        .color = f.required<qint64>("color"),
    };
}

GraphRow readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<GraphRow>) {
    FieldReader f(reader, value, at);
    return {
        .commit = readCommitFields(f),
        .column = f.required<qint64>("column"),
        .color = f.required<qint64>("color"),
        .lines = f.required<QList<GraphLine>>("lines"),
    };
}

CommitFile readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<CommitFile>) {
    FieldReader f(reader, value, at);
    return {
        .path = f.required<QString>("path"),
        .origPath = f.optional<QString>("origPath"),
        .kind = f.required<ChangeKind>("kind"),
    };
}

CommitDetail readWire(WireReader& reader, const Json& value, const WirePath& at,
                      Tag<CommitDetail>) {
    FieldReader f(reader, value, at);
    return {
        .commit = readCommitFields(f),
        .message = f.required<QString>("message"),
        .committer = f.required<QString>("committer"),
        .committerDate = f.required<qint64>("committerDate"),
        .files = f.required<QList<CommitFile>>("files"),
    };
}

size_t qHash(const Commit& v, size_t seed) {
    return WireHash(seed)
        .add(v.sha)
        .add(v.parents)
        .add(v.author)
        .add(v.email)
        .add(v.date)
        .add(v.subject)
        .add(v.refs)
        .value();
}

size_t qHash(const GraphLine& v, size_t seed) {
    return WireHash(seed).add(v.from).add(v.to).add(v.color).value();
}

size_t qHash(const GraphRow& v, size_t seed) {
    return WireHash(seed).add(v.commit).add(v.column).add(v.color).add(v.lines).value();
}

size_t qHash(const CommitFile& v, size_t seed) {
    return WireHash(seed).add(v.path).add(v.origPath).add(v.kind).value();
}

}  // namespace lumvane::app
