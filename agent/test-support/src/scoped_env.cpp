/*
 * Changes environment variables for the life of one object and then puts the old values back. The
 * environment belongs to the whole process, so no other thread should use it meanwhile.
 */
#include "testing/scoped_env.h"

#include <stdlib.h>

namespace lumvane::testing {

namespace {
void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}
}  // namespace

ScopedEnv::ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
    for (const auto& [name, value] : changes) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        set_or_unset(name, value);
    }
}

ScopedEnv::~ScopedEnv() {
    // Goes backwards because a name may be listed twice: its second saved value is the first
    // change, and the original must be written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_or_unset(it->first, it->second);
}

}  // namespace lumvane::testing
