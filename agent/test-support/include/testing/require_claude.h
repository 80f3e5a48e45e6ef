#pragma once
// Skips a test that runs the pinned claude program when it is not installed;
// on CI its absence is a failure. The fixture gives hay_programa() and
// programa.

#include <gtest/gtest.h>

#include <cstdlib>

#define REQUIRE_CLAUDE()                                                          \
    do {                                                                          \
        if (!has_program()) {                                                     \
            if (std::getenv("CI"))                                                \
                FAIL() << "scripts/install-deps.sh did not install " << program;  \
            GTEST_SKIP() << "run scripts/install-deps.sh to install " << program; \
        }                                                                         \
    } while (0)
