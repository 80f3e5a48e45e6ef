#pragma once

#include <string_view>

#include "core/error.h"

namespace lumvane::core::ai {

// What every AI provider answers when its run goes wrong.
inline Error failed(std::string_view message) {
    return Error::make(ErrorCode::AiFailed, message);
}

}  // namespace lumvane::core::ai
