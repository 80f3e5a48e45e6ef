#pragma once
// A Repo handle on a test repository, with the system's git.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/repo.h"
#include "testing/core_git.h"

namespace lumvane::testing {

inline lumvane::core::Repo opened_repo(const std::filesystem::path& dir) {
    auto repo = lumvane::core::Repo::open(system_git(), dir);
    EXPECT_TRUE(repo) << repo.error().debug();
    return repo ? *repo : lumvane::core::Repo{};
}

}  // namespace lumvane::testing
