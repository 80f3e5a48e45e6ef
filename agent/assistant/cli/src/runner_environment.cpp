#include "assistant/cli/runner.h"

namespace lumvane::assistant::cli::runner {

void prepend_paths(Environment& environment, const std::vector<std::string>& folders) {
    std::string current_path;
    if (auto it = environment.find("PATH"); it != environment.end()) {
        current_path = std::move(it->second);
        environment.erase(it);
    }
    if (current_path.empty()) current_path = "/usr/bin:/bin";
    std::string path;
    for (const auto& folder : folders) {
        path += folder;
        path += ':';
    }
    path += current_path;
    environment["PATH"] = std::move(path);
}

}  // namespace lumvane::assistant::cli::runner
