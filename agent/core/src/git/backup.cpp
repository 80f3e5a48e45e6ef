#include "core/git/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <set>
#include <system_error>

#include "base/text.h"
#include "base/unique_fd.h"
#include "core/git/command.h"
#include "core/git/files.h"
#include "core/run_folder.h"
#include "fields.h"

namespace lumvane::core::backup {

namespace fs = std::filesystem;

namespace {

Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

// A folder that did not exist before this call: mkdir refuses a taken name.
// Backups hold what only the repository's folder may have protected, so
// every folder made here is its user's alone (0700).
Result<fs::path> fresh_folder(const fs::path& backups, const std::string& base) {
    LV_TRY(create_private_folders(backups));
    for (int n = 1;; ++n) {
        fs::path candidate = backups / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST) return errno_error();
    }
}

// 1 for the prepared folder's own name, n for "{name} (n)", 0 for anything else.
int prepared_number(std::string_view name) {
    std::string_view base = kPreparedFolder;
    if (!name.starts_with(base)) return 0;
    name.remove_prefix(base.size());
    if (name.empty()) return 1;
    if (!name.starts_with(" (") || !name.ends_with(")")) return 0;
    name = name.substr(2, name.size() - 3);
    int n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc() || end != name.data() + name.size() || n < 2) return 0;
    return n;
}

// Past every name of the same form that a backed-up path starts with, so the
// highest such name in a backup is always the prepared folder.
std::string prepared_folder_name(const std::vector<std::string>& paths) {
    int highest = 0;
    for (const auto& rel : paths) {
        fs::path p(rel);
        if (!p.empty()) highest = std::max(highest, prepared_number(p.begin()->string()));
    }
    if (highest == 0) return kPreparedFolder;
    return std::string(kPreparedFolder)
        .append(" (")
        .append(std::to_string(highest + 1))
        .append(")");
}

// One staged entry: "mode object stage\tpath".
struct IndexEntry {
    std::string mode;
    std::string object;
    std::string path;
};

// ls-files takes its paths on the command line only: they go in batches
// that stay far below the system's limit on its length.
constexpr size_t kBatchBytes = 64 * 1024;

Result<std::vector<IndexEntry>> staged_entries(const Repo& repo,
                                               const std::vector<std::string>& paths) {
    std::vector<IndexEntry> entries;
    size_t next = 0;
    while (next < paths.size()) {
        std::vector<std::string> batch;
        size_t bytes = 0;
        while (next < paths.size() && (batch.empty() || bytes + paths[next].size() < kBatchBytes)) {
            bytes += paths[next].size() + 1;
            batch.push_back(paths[next++]);
        }
        auto out = repo.run(then_paths({"ls-files", "-s", "-z"}, batch));
        if (!out) return std::move(out).error();
        for (std::string_view record : fields::non_empty_pieces(out->stdout_bytes, '\0')) {
            size_t tab = record.find('\t');
            if (tab == std::string_view::npos) continue;
            auto words = fields::split_at_most(record.substr(0, tab), ' ');
            if (words.size() != 3 || words[2] != "0") continue;
            entries.push_back({std::string(words[0]), std::string(words[1]),
                               std::string(record.substr(tab + 1))});
        }
    }
    return entries;
}

// Writes the blob of a staged entry at `target`: a link entry as a link.
Result<Unit> write_staged(const Repo& repo, const IndexEntry& entry, const fs::path& target) {
    if (entry.mode != "100644" && entry.mode != "100755" && entry.mode != "120000") {
        return Unit{};  // a submodule's commit is no content of this repository
    }
    auto blob = repo.run({"cat-file", "blob", entry.object});
    if (!blob) return std::move(blob).error();
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error::io(ec);
    if (entry.mode == "120000") {
        if (::symlink(blob->stdout_bytes.c_str(), target.c_str()) != 0) return errno_error();
        return Unit{};
    }
    return files::create_file(target, blob->stdout_bytes, entry.mode == "100755" ? 0755 : 0644);
}

// The copies of one backup, written into `folder` once it is needed.
class Writer {
  public:
    Writer(const fs::path& backups, std::string base) : backups_(backups), base_(std::move(base)) {}
    // The folder goes again unless the backup was completed.
    ~Writer() {
        std::error_code ec;
        if (folder_ && !kept_) fs::remove_all(*folder_, ec);
    }
    Result<fs::path> at(const fs::path& rel) {
        if (!folder_) {
            auto made = fresh_folder(backups_, base_);
            if (!made) return std::move(made).error();
            folder_ = std::move(*made);
        }
        fs::path target = *folder_ / rel;
        // Files of one folder come one after another (thousands of them
        // after an "npm install"): its folders are made once.
        if (target.parent_path() != last_parent_) {
            LV_TRY(create_private_folders(target.parent_path()));
            last_parent_ = target.parent_path();
        }
        return target;
    }
    std::optional<fs::path> keep() {
        kept_ = true;
        return folder_;
    }

  private:
    fs::path backups_;
    std::string base_;
    std::optional<fs::path> folder_;
    fs::path last_parent_;
    bool kept_ = false;
};

bool copyable(const fs::path& source) {
    struct stat st;
    return ::lstat(source.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

// The hash of a blob written into the repository's object store: the file's
// bytes as they are, or a link's target text.
Result<std::string> store_blob(const Repo& repo, const fs::path& source, bool link) {
    fs::path file = source;
    fs::path scratch;
    if (link) {
        std::error_code ec;
        std::string target = fs::read_symlink(source, ec).string();
        if (ec) return Error::io(ec);
        scratch = fs::temp_directory_path(ec) / "lumvane-link-XXXXXX";
        std::string pattern = scratch.string();
        lumvane::base::UniqueFd fd(::mkstemp(pattern.data()));
        if (!fd.valid()) return errno_error();
        scratch = file = pattern;
        if (::write(fd.get(), target.data(), target.size()) !=
            static_cast<ssize_t>(target.size())) {
            ::unlink(scratch.c_str());
            return errno_error();
        }
    }
    auto out = repo.text({"hash-object", "-w", "--no-filters", "--", file.string()});
    if (!scratch.empty()) ::unlink(scratch.c_str());
    if (!out) return std::move(out).error();
    return std::string(lumvane::base::trim(*out));
}

Result<Unit> restore_prepared(const Repo& repo, const fs::path& prepared) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(prepared, ec), end; it != end; it.increment(ec)) {
        if (ec) return Error::io(ec);
        auto type = it->symlink_status(ec).type();
        if (type != fs::file_type::regular && type != fs::file_type::symlink) continue;
        bool link = type == fs::file_type::symlink;
        auto blob = store_blob(repo, it->path(), link);
        if (!blob) return std::move(blob).error();
        auto perms = it->symlink_status(ec).permissions();
        std::string mode = link                                                 ? "120000"
                           : (perms & fs::perms::owner_exec) != fs::perms::none ? "100755"
                                                                                : "100644";
        std::string rel = it->path().lexically_relative(prepared).string();
        auto out = repo.run({"update-index", "--add", "--cacheinfo", mode, *blob, rel});
        if (!out) return std::move(out).error();
    }
    return Unit{};
}

}  // namespace

int64_t now_millis() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

Result<std::optional<fs::path>> save(const fs::path& backups, const std::string& name,
                                     int64_t millis, const Repo& repo,
                                     const std::vector<std::string>& paths,
                                     const std::vector<std::string>& prepared) {
    Writer writer(backups, name + "-" + std::to_string(millis));
    std::set<fs::path> done;
    for (const auto& given : paths) {
        fs::path rel = fs::path(given).lexically_normal();
        // A path named twice, or spelt two ways, is copied once.
        if (!done.insert(rel).second || !copyable(repo.root / rel)) continue;
        auto target = writer.at(rel);
        if (!target) return std::move(target).error();
        auto copied = files::copy_entry(repo.root / rel, *target);
        if (!copied) return std::move(copied).error();
    }
    if (!prepared.empty()) {
        auto entries = staged_entries(repo, prepared);
        if (!entries) return std::move(entries).error();
        const std::string folder = prepared_folder_name(paths);
        for (const auto& entry : *entries) {
            auto target = writer.at(fs::path(folder) / entry.path);
            if (!target) return std::move(target).error();
            LV_TRY(write_staged(repo, entry, *target));
        }
    }
    return writer.keep();
}

Result<Unit> restore(const Repo& repo, const fs::path& folder) {
    std::error_code ec;
    std::string prepared;
    int highest = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        int n = prepared_number(entry.path().filename().string());
        std::error_code type_ec;
        if (n > highest && entry.symlink_status(type_ec).type() == fs::file_type::directory) {
            highest = n;
            prepared = entry.path().filename().string();
        }
    }
    if (ec) return Error::io(ec);

    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec) return Error::io(ec);
        fs::path rel = it->path().lexically_relative(folder);
        if (!prepared.empty() && rel == prepared) {
            it.disable_recursion_pending();
            continue;
        }
        auto status = it->symlink_status(ec);
        if (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink) {
            continue;
        }
        fs::create_directories((repo.root / rel).parent_path(), ec);
        if (ec) return Error::io(ec);
        if (status.type() == fs::file_type::symlink) {
            auto target = fs::read_symlink(it->path(), ec);
            if (ec) return Error::io(ec);
            LV_TRY(files::link_inside(repo.root, rel.string(), target.string()));
            continue;
        }
        auto bytes = files::read(it->path());
        if (!bytes) return std::move(bytes).error();
        LV_TRY(files::write_inside(repo.root, rel.string(), *bytes,
                                   static_cast<unsigned>(status.permissions())));
    }
    if (prepared.empty()) return Unit{};
    return restore_prepared(repo, folder / prepared);
}

}  // namespace lumvane::core::backup
