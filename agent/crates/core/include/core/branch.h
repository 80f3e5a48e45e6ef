#pragma once
// Local and remote-tracking branches, read in one "for-each-ref" run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/repo.h"

namespace lumvane_core {

struct Branch {
    std::string name;
    bool remote = false;
    bool current = false;
    std::string sha;
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    bool upstream_gone = false;
    std::string subject;
    int64_t date = 0;
};
void to_json(lumvane::base::json& j, const Branch& b);

namespace branch {

// Every local branch, then every remote-tracking branch, in git's order.
Result<std::vector<Branch>> list(const Repo& repo);

// One line of the "for-each-ref" output, or nothing for a skipped line.
std::optional<Branch> parse_ref_line(std::string_view line);

}  // namespace branch
}  // namespace lumvane_core
