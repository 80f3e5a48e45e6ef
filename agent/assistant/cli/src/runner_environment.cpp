#include "assistant/cli/runner.h"

namespace lumvane::assistant::cli::runner {

void prepend_paths(Environment& environment, const std::vector<std::string>& folders) {
    std::string actual;
    if (auto it = environment.find("PATH"); it != environment.end()) {
        actual = std::move(it->second);
        environment.erase(it);
    }
    if (actual.empty()) actual = "/usr/bin:/bin";
    std::string path;
    for (const auto& folder : folders) {
        path += folder;
        path += ':';
    }
    path += actual;
    environment["PATH"] = std::move(path);
}

}  // namespace lumvane::assistant::cli::runner
