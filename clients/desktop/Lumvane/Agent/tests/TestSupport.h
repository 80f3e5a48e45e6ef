#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/WireDecoding.h"
#include "apptesting/EventLoop.h"

namespace lumvane::app::testing {

// `value` with the member at the JSON pointer replaced, or removed when `replacement` is none.
inline Json patched(Json value, const std::string& pointer, std::optional<Json> replacement) {
    const Json::json_pointer at(pointer);
    if (replacement) {
        value[at] = *replacement;
    } else {
        value[at.parent_pointer()].erase(at.back());
    }
    return value;
}

template <class T>
bool decodes(const Json& value) {
    return decodeWire<T>(value).ok();
}

template <class T>
T decoded(const Json& value) {
    auto result = decodeWire<T>(value);
    if (!result.ok()) {
        ADD_FAILURE() << result.error().description().toStdString();
        return T{};
    }
    return std::move(result).value();
}

// One mutation of a valid sample and whether the result must still decode.
struct EdgeCase {
    const char* what;
    std::string pointer;
    std::optional<Json> replacement;  // none: the member is removed
    bool decodes;
};

template <class T>
void expectEdgeCases(const Json& sample, const std::vector<EdgeCase>& cases) {
    ASSERT_TRUE(decodes<T>(sample)) << decodeWire<T>(sample).error().description().toStdString();
    for (const EdgeCase& edge : cases) {
        EXPECT_EQ(decodes<T>(patched(sample, edge.pointer, edge.replacement)), edge.decodes)
            << edge.what;
    }
}

}  // namespace lumvane::app::testing
