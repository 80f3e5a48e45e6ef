/*
 * Answers small questions about a folder by running git in it, with failure as an ordinary answer
 * instead of an error.
 */
#include "core/git/work_folder.h"

#include "base/text.h"

namespace lumvane::core::work_folder {

bool in_work_tree(const Git& git, const std::filesystem::path& folder) {
    return static_cast<bool>(git.run_with(folder, {"rev-parse", "--is-inside-work-tree"}, {}));
}

// An unborn branch has no commit for HEAD to name, so --verify fails.
bool has_commit(const Git& git, const std::filesystem::path& folder) {
    return static_cast<bool>(git.run_with(folder, {"rev-parse", "--verify", "-q", "HEAD"}, {}));
}

// An empty text means nothing to report; nullopt means git failed.
std::optional<std::string> short_status(const Git& git, const std::filesystem::path& folder) {
    auto out = git.text(folder, {"status", "--porcelain"});
    if (!out) return std::nullopt;
    return std::string(lumvane::base::trim(*out));
}

}  // namespace lumvane::core::work_folder
