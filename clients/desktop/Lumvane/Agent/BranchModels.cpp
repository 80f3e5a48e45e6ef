#include "Lumvane/Agent/BranchModels.h"

namespace lumvane::app {

QString Branch::identity() const {
    return (remote ? QStringLiteral("r/") : QStringLiteral("l/")) + name;
}

// "conflict" exactly makes a conflict region; any other kind is read as common text.
ConflictVersions::Segment readWire(WireReader& reader, const Json& value, const WirePath& at,
                                   Tag<ConflictVersions::Segment>) {
    FieldReader f(reader, value, at);
    const QString kind = f.required<QString>("kind");
    if (reader.failed()) return ConflictVersions::Common{};
    if (kind == QLatin1String("conflict")) {
        ConflictVersions::Conflict conflict;
        f.readFields(conflict);
        return conflict;
    }
    ConflictVersions::Common common;
    f.readFields(common);
    return common;
}

}  // namespace lumvane::app
