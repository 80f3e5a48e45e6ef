/*
 * Decodes one progress object through a FieldReader; "percent" is read as optional and so may be
 * absent, while the other three fields are required.
 */
#include "Lumvane/Agent/OperationProgress.h"

namespace lumvane::app {

OperationProgress readWire(WireReader& reader, const Json& value, const WirePath& at,
                           Tag<OperationProgress>) {
    FieldReader f(reader, value, at);
    return {
        .operationId = f.required<QString>("operationId"),
        .stage = f.required<QString>("stage"),
        .percent = f.optional<qint64>("percent"),
        .message = f.required<QString>("message"),
    };
}

}  // namespace lumvane::app
