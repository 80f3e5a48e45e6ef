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

template <>
struct WireFields<OperationProgress> {
    static void visit(auto& progress, auto&& field) {
        field("operationId", progress.operationId);
        field("stage", progress.stage);
        field("percent", progress.percent);
        field("message", progress.message);
    }
};

}  // namespace lumvane::app
