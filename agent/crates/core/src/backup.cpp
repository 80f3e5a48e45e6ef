/*
 * Walks the given paths in order and copies the regular files among them, asking fresh_folder for
 * a folder only when the first one turns up, so a discard with nothing to copy leaves no empty
 * folder behind. The first failure ends the walk and is returned in place of the folder.
 */
#include "core/backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace lumvane_core::backup {

namespace fs = std::filesystem;

namespace {

// A folder that did not exist before this call: mkdir refuses a taken name.
Result<fs::path> fresh_folder(const fs::path& backups, const std::string& base) {
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) return Error::io(ec);
    // Creating the folder is itself the test for a free name, so two callers cannot both get it.
    // With "work-5" taken the next try is "work-5-2".
    for (int n = 1;; ++n) {
        fs::path candidate = backups / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        // Only a taken name is worth another try; any other failure would repeat for ever.
        if (errno != EEXIST) return Error::io(std::error_code(errno, std::generic_category()));
    }
}

}  // namespace

int64_t now_millis() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

Result<std::optional<fs::path>> save(const fs::path& backups, const std::string& name,
                                     int64_t millis, const fs::path& root,
                                     const std::vector<std::string>& paths) {
    std::optional<fs::path> folder;
    for (const auto& rel : paths) {
        fs::path source = root / rel;
        std::error_code ec;
        // A missing path or a folder is skipped without an error.
        if (!fs::is_regular_file(source, ec)) continue;
        if (!folder) {
            auto made = fresh_folder(backups, name + "-" + std::to_string(millis));
            if (!made) return std::move(made).error();
            folder = std::move(*made);
        }
        fs::path target = *folder / rel;
        // For "src/a.txt" the folder "src" must exist before the copy.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Error::io(ec);
        // A path named twice is copied twice onto the same target.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return Error::io(ec);
    }
    return folder;
}

}  // namespace lumvane_core::backup
