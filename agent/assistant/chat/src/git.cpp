/*
 * Runs git in a folder and returns its captured output, trimmed and made valid UTF-8. A failed run
 * or a non-zero exit gives nothing, so an empty string means that git succeeded and printed
 * nothing but blanks. `/usr/bin/git` is preferred; PATH is searched only when that is missing.
 */
#include "assistant/chat/git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/process.h"
#include "base/text.h"

namespace lumvane::assistant::chat::git {

namespace {

// "git" found through PATH, as a shell would.
std::string on_path() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t end = rest.find(':');
        std::string_view folder = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // To a shell an empty entry means the current folder; skipping it keeps a `git` lying
        // there from being picked.
        if (folder.empty()) continue;
        std::string candidate = std::string(folder) + "/git";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "git";
}

}  // namespace

std::optional<std::string> git(const std::vector<std::string>& args,
                               const std::filesystem::path& folder) {
    struct stat info {};
    lumvane::base::SpawnSpec spec;
    spec.program = ::stat("/usr/bin/git", &info) == 0 ? "/usr/bin/git" : on_path();
    // Global options must precede the subcommand in `args`; `quotepath=false` leaves non-ASCII
    // path names unescaped.
    spec.args = {"--no-optional-locks", "-c", "core.quotepath=false"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = folder;
    auto output = lumvane::base::run_capture(spec);
    if (!output || output->exit_code != 0) return std::nullopt;
    return std::string(lumvane::base::trim(lumvane::base::lossy_utf8(output->out)));
}

}  // namespace lumvane::assistant::chat::git
