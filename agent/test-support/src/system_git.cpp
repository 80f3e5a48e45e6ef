/*
 * Finds the git program on PATH and asks it for its version. Both answers are worked out on the
 * first call and kept, so later changes to PATH have no effect.
 */
#include "testing/system_git.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/process.h"
#include "base/text.h"

namespace lumvane::testing {

namespace fs = std::filesystem;

const fs::path& system_git_path() {
    static const fs::path path = [] {
        if (const char* env = std::getenv("PATH")) {
            std::string_view rest = env;
            for (;;) {
                size_t colon = rest.find(':');
                fs::path candidate = fs::path(rest.substr(0, colon)) / "git";
                // Empty and relative PATH entries are passed over, as their meaning depends on the
                // current folder: ":/opt/bin" first gives plain "git", then /opt/bin/git.
                if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0) {
                    return candidate;
                }
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
        return fs::path("/usr/bin/git");
    }();
    return path;
}

const std::string& system_git_version() {
    static const std::string version = [] {
        base::SpawnSpec spec;
        spec.program = system_git_path().string();
        spec.args = {"--version"};
        auto r = base::run_capture(spec);
        // The view points into r->out, so the text is copied into a string before r goes away. A
        // git that cannot start gives an empty version.
        std::string_view v = r ? base::trim(r->out) : std::string_view();
        while (v.starts_with("git version ")) v.remove_prefix(12);
        return std::string(v);
    }();
    return version;
}

}  // namespace lumvane::testing
