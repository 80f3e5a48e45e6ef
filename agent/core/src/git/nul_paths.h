#pragma once
// The names a git run prints with "-z": one per NUL, empty pieces dropped.

#include <string>
#include <vector>

#include "core/git/repo.h"
#include "fields.h"

namespace lumvane::core {

inline Result<std::vector<std::string>> nul_paths(const Repo& repo,
                                                  const std::vector<std::string>& args) {
    auto out = repo.text(args);
    if (!out) return std::move(out).error();
    std::vector<std::string> paths;
    for (std::string_view piece : fields::non_empty_pieces(*out, '\0')) paths.emplace_back(piece);
    return paths;
}

}  // namespace lumvane::core
