#pragma once
// Merging one revision into the current branch; conflicts are a result.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core {

struct MergeResult {
    bool fast_forward = false;
    std::vector<std::string> conflicts;
    std::optional<std::string> head;
};
void to_json(lumvane::base::json& j, const MergeResult& m);

namespace branch {

// Merges `rev` into the current branch with the message "Merge {rev}".
Result<MergeResult> merge(const Repo& repo, const std::string& rev);

}  // namespace branch
}  // namespace lumvane::core
