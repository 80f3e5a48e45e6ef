#pragma once

#include <QString>

#include "Lumvane/Agent/Json.h"

namespace lumvane::app {

// One engine method with its parameters; T is the type its result decodes into
// (std::optional<T> when the engine may answer null).
template <class T>
struct EngineRequest {
    using ResultType = T;

    QString method;
    Json params = Json::object();
};

}  // namespace lumvane::app
