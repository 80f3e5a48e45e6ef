#pragma once

#include <QString>
#include <optional>

#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

// The params of an "operation.progress" notification.
struct OperationProgress {
    QString operationId;  // the request id of the operation that reports
    QString stage;
    std::optional<qint64> percent;
    QString message;

    bool operator==(const OperationProgress&) const = default;
};

OperationProgress readWire(WireReader&, const Json&, const WirePath&, Tag<OperationProgress>);

}  // namespace lumvane::app
