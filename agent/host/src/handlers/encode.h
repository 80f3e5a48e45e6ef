#pragma once
// The result encoder: a core value becomes the JSON of its response.

#include <exception>
#include <utility>

#include "agent.h"

namespace lumvane::host::handlers {

template <class T>
Result<json> to_json(T&& value) {
    try {
        return json(std::forward<T>(value));
    } catch (const std::exception& e) {
        return Error::make(ErrorCode::Internal, e.what());
    }
}

// The encoded value of a successful result, or its error.
template <class T>
Result<json> to_json(Result<T>&& result) {
    if (!result) return std::move(result).error();
    return to_json(std::move(*result));
}

}  // namespace lumvane::host::handlers
