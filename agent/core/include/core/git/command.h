#pragma once
// Building git command lines.

#include <string>
#include <vector>

namespace lumvane::core {

// `args`, then "--", then the paths, so no path can be read as an option.
inline std::vector<std::string> then_paths(std::vector<std::string> args,
                                           const std::vector<std::string>& paths) {
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

}  // namespace lumvane::core
