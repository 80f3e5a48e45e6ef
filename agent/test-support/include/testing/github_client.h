#pragma once
// A GitHub client aimed at the fake GitHub, with a short polling unit. Only for
// test programs that link the engine's core.

#include <chrono>
#include <memory>

#include "core/github/github.h"
#include "testing/fake_github.h"

namespace lumvane::testing {

inline lumvane::core::GitHub client_for(
    const lumvane::testing::FakeGithub& fake,
    std::chrono::milliseconds unit = std::chrono::milliseconds(1)) {
    lumvane::core::GitHub g;
    g.web_base = fake.web();
    g.api_base = fake.api();
    g.client_id = "client-1";
    g.interval_unit = unit;
    g.http = std::make_shared<lumvane::core::HttpClient>();
    return g;
}

}  // namespace lumvane::testing
