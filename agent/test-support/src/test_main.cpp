// The main of the engine's test programs: the environment is sealed before
// any test runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/process.h"
#include "core/git/git.h"
#include "testing/sealed_home.h"

extern char** environ;

namespace {

// A test started from a hook or a shell that exports git's location
// variables must not point its own git runs at that repository.
void clear_inherited_git_variables() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (lumvane::base::env_name_matches(name, lumvane::core::inherited_git_variables()))
            names.push_back(std::move(name));
    }
    for (const auto& name : names) ::unsetenv(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    clear_inherited_git_variables();
    lumvane::testing::seal_environment();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
