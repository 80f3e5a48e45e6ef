#pragma once
// Checks that an engine response is the error of one kind and message.

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace lumvane::host::testing {

inline void expect_error(const lumvane::base::json& response, const std::string& kind,
                         const std::string& message) {
    ASSERT_TRUE(response.contains("error")) << response.dump();
    EXPECT_EQ(response["error"]["data"]["kind"], kind) << response.dump();
    EXPECT_EQ(response["error"]["message"], message) << response.dump();
}

}  // namespace lumvane::host::testing
