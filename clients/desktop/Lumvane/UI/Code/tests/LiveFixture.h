// A screen's fixture over the real engine with the pinned claude program and the scripted fake
// of its service; the case is skipped where that program is not installed.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "apptesting/AssistantFake.h"

namespace lumvane::app {

template <class Screen>
class Live : public Screen {
  protected:
    void SetUp() override {
        if (!testing::AssistantFake::programInstalled())
            GTEST_SKIP() << "scripts/install-deps.sh installs claude";
        fake_.emplace(this->sandbox_);
        this->startModel();
    }

    std::optional<testing::AssistantFake> fake_;
};

}  // namespace lumvane::app
