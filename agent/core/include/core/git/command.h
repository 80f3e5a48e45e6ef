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

// A run of `args` on any number of paths: git reads them, NUL-separated,
// from its standard input, never from the command line, whose length the
// system limits (thousands of paths would not start at all). For commands
// that take --pathspec-from-file (add, reset, rm, checkout). The path options
// go right after the command's name and "--" ends the arguments, so that a
// file or folder named like a revision ("HEAD") is never taken for one.
struct PathsRun {
    std::vector<std::string> args;
    std::string input;
};

inline PathsRun paths_from_input(std::vector<std::string> args,
                                 const std::vector<std::string>& paths) {
    const auto after_command = args.empty() ? args.end() : args.begin() + 1;
    args.insert(after_command, {"--pathspec-from-file=-", "--pathspec-file-nul"});
    args.push_back("--");
    size_t size = 0;
    for (const auto& p : paths) size += p.size() + 1;
    std::string input;
    input.reserve(size);
    for (const auto& p : paths) {
        input += p;
        input.push_back('\0');
    }
    return PathsRun{std::move(args), std::move(input)};
}

}  // namespace lumvane::core
