// The main of the engine's test programs: the environment is sealed before
// any test runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/sealed_home.h"

int main(int argc, char** argv) {
    lumvane::testing::seal_environment();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
