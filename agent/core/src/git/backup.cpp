#include "core/git/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_set>

#include "base/parallel.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "core/git/command.h"
#include "core/git/files.h"
#include "core/run_folder.h"
#include "fields.h"

namespace lumvane::core::backup {

namespace fs = std::filesystem;

namespace {

using files::CopyFailure;
using lumvane::base::unexpected;

Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

// Why a copy could not be made, in the user's words.
std::string cause(const CopyFailure& failure) {
    switch (failure.error.value()) {
        case ENOSPC:
            return "no queda espacio en el disco";
        case EDQUOT:
            return "se ha agotado tu cuota de espacio en el disco";
        case EFBIG:
            return "el archivo supera el tamaño máximo que se permite escribir";
        case EROFS:
            return "la carpeta de las copias de seguridad está en un disco de solo lectura";
        case EACCES:
        case EPERM:
            return failure.reading
                       ? "no tienes permiso para leer el archivo"
                       : "no tienes permiso para escribir en la carpeta de las copias de seguridad";
        case EIO:
            return "el disco ha dado un error de lectura o escritura";
        case ENAMETOOLONG:
            return "su nombre es demasiado largo para la carpeta de las copias de seguridad";
        case EMFILE:
        case ENFILE:
            return "hay demasiados archivos abiertos";
        case ENOMEM:
            return "no queda memoria libre";
        default:
            return "error del sistema: " + failure.error.message();
    }
}

// A backup that cannot be made stops the discard: the user is told which
// file and why; the detail holds the place and the system's own words.
// `what` names the file («docs/a.img», or its staged version).
Error not_saved(const std::string& what, const CopyFailure& failure, const fs::path& place) {
    return Error::make(ErrorCode::Internal,
                       lumvane::base::format("No se pudo hacer la copia de seguridad de {}: {}.",
                                             {what, cause(failure)}))
        .with_detail(lumvane::base::lossy_utf8_path(place) + ": " + failure.error.message());
}

std::string quoted(const fs::path& rel) {
    return "«" + lumvane::base::lossy_utf8_path(rel) + "»";
}

std::string staged_version_of(const fs::path& rel) {
    return "la versión preparada de " + quoted(rel);
}

// A step of the backup that failed, and where.
struct Failed {
    CopyFailure failure;
    fs::path place;
};

Failed failed_at(const fs::path& place) {
    return Failed{{std::error_code(errno, std::generic_category()), false}, place};
}

// A folder that did not exist before this call: mkdir refuses a taken name.
// Backups hold what only the repository's folder may have protected, so
// every folder made here is its user's alone (0700).
lumvane::base::Expected<fs::path, Failed> fresh_folder(const fs::path& backups,
                                                       const std::string& base) {
    if (auto made = make_private_folders(backups); !made) {
        return unexpected(Failed{{made.error(), false}, backups});
    }
    for (int n = 1;; ++n) {
        fs::path candidate = backups / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST) return unexpected(failed_at(candidate));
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

// The staged entries of `paths`, from one listing of the index looked up by
// exact name: thousands of paths cost one run, not one pathspec match each.
Result<std::vector<IndexEntry>> staged_entries(const Repo& repo,
                                               const std::vector<std::string>& paths) {
    auto out = repo.run({"ls-files", "-s", "-z"});
    if (!out) return std::move(out).error();
    const std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::vector<IndexEntry> entries;
    for (std::string_view record : fields::non_empty_pieces(out->stdout_bytes, '\0')) {
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos || !wanted.contains(record.substr(tab + 1))) continue;
        auto words = fields::split_at_most(record.substr(0, tab), ' ');
        if (words.size() != 3 || words[2] != "0") continue;
        entries.push_back(
            {std::string(words[0]), std::string(words[1]), std::string(record.substr(tab + 1))});
    }
    // Only files and links have content of this repository; a submodule's
    // commit has none.
    std::erase_if(entries, [](const IndexEntry& e) {
        return e.mode != "100644" && e.mode != "100755" && e.mode != "120000";
    });
    return entries;
}

// git's answers lack a staged version they were asked for.
Error no_staged_version(std::string detail) {
    return Error::make(ErrorCode::GitFailed, "Git no encontró una versión preparada.")
        .with_detail(std::move(detail));
}

// "git cat-file --batch" answers hold at most about this many bytes each.
constexpr uint64_t kBlobBatchBytes = 64ull * 1024 * 1024;

// The objects' sizes, in order, from one "git cat-file --batch-check" run.
Result<std::vector<uint64_t>> blob_sizes(const Repo& repo, const std::vector<IndexEntry>& entries) {
    std::string ids;
    for (const auto& e : entries) ids.append(e.object).push_back('\n');
    RunOptions opts;
    opts.input = std::move(ids);
    auto out = repo.run_with({"cat-file", "--batch-check=%(objectsize)"}, opts);
    if (!out) return std::move(out).error();
    std::vector<uint64_t> sizes;
    for (std::string_view line : fields::non_empty_pieces(out->stdout_bytes, '\n')) {
        uint64_t size = 0;
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size);
        if (ec != std::errc() || end != line.data() + line.size()) {
            return no_staged_version(std::string(line));
        }
        sizes.push_back(size);
    }
    if (sizes.size() != entries.size()) {
        return no_staged_version("");
    }
    return sizes;
}

// Writes one staged version at `target`: a link entry as a link.
Result<Unit> write_staged(const IndexEntry& entry, std::string_view bytes, const fs::path& target) {
    if (entry.mode == "120000") {
        const std::string link_target(bytes);
        if (::symlink(link_target.c_str(), target.c_str()) != 0) {
            return not_saved(staged_version_of(entry.path), failed_at(target).failure, target);
        }
        return Unit{};
    }
    auto written = files::create_file(target, bytes, entry.mode == "100755" ? 0755 : 0644);
    if (!written) return not_saved(staged_version_of(entry.path), written.error(), target);
    return Unit{};
}

// Writes every staged version where `place` says, reading the blobs through
// "git cat-file --batch" in runs of bounded size (one run for any number of
// small files, never all of a large repository's bytes at once).
template <class Place>
Result<Unit> write_prepared(const Repo& repo, const std::vector<IndexEntry>& entries,
                            Place&& place) {
    if (entries.empty()) return Unit{};
    auto sizes = blob_sizes(repo, entries);
    if (!sizes) return std::move(sizes).error();
    size_t next = 0;
    while (next < entries.size()) {
        const size_t first = next;
        uint64_t bytes = 0;
        std::string ids;
        while (next < entries.size() &&
               (next == first || bytes + (*sizes)[next] <= kBlobBatchBytes)) {
            bytes += (*sizes)[next];
            ids.append(entries[next++].object).push_back('\n');
        }
        RunOptions opts;
        opts.input = std::move(ids);
        auto out = repo.run_with({"cat-file", "--batch"}, opts);
        if (!out) return std::move(out).error();
        // Each answer: "<object> <type> <size>\n", the bytes, "\n".
        std::string_view rest = out->stdout_bytes;
        for (size_t i = first; i < next; ++i) {
            const size_t eol = rest.find('\n');
            const uint64_t size = (*sizes)[i];
            if (eol == std::string_view::npos || rest.size() - eol - 1 < size + 1) {
                return no_staged_version(entries[i].path);
            }
            auto target = place(entries[i]);
            if (!target) return std::move(target).error();
            LV_TRY(write_staged(entries[i], rest.substr(eol + 1, size), *target));
            rest.remove_prefix(eol + 1 + size + 1);
        }
    }
    return Unit{};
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
    lumvane::base::Expected<fs::path, Failed> at(const fs::path& rel) {
        if (!folder_) {
            auto made = fresh_folder(backups_, base_);
            if (!made) return unexpected(std::move(made).error());
            folder_ = std::move(*made);
        }
        fs::path target = *folder_ / rel;
        // Files of one folder come one after another (thousands of them
        // after an "npm install"): its folders are made once.
        if (target.parent_path() != last_parent_) {
            if (auto made = make_private_folders(target.parent_path()); !made) {
                return unexpected(Failed{{made.error(), false}, target.parent_path()});
            }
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

// Reads up to `size` bytes, fewer only at the end of the file; -1 on an
// error.
ssize_t read_up_to(int fd, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether two regular files hold the same bytes, read in pieces: a file may
// be larger than the memory at hand.
bool same_bytes(const fs::path& a, const fs::path& b) {
    lumvane::base::UniqueFd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    lumvane::base::UniqueFd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fa.valid() || !fb.valid()) return false;
    std::vector<char> x(64 * 1024), y(64 * 1024);
    for (;;) {
        const ssize_t n = read_up_to(fa.get(), x.data(), x.size());
        const ssize_t m = read_up_to(fb.get(), y.data(), y.size());
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
    }
}

}  // namespace

bool unchanged(const Repo& repo, const fs::path& folder, const std::vector<std::string>& paths) {
    std::unordered_set<std::string> done;
    for (const auto& given : paths) {
        const fs::path rel = fs::path(given).lexically_normal();
        if (!done.insert(rel.native()).second) continue;
        const fs::path working = repo.root / rel;
        const fs::path copy = folder / rel;
        struct stat was, is;
        const bool kept =
            ::lstat(copy.c_str(), &was) == 0 && (S_ISREG(was.st_mode) || S_ISLNK(was.st_mode));
        const bool there =
            ::lstat(working.c_str(), &is) == 0 && (S_ISREG(is.st_mode) || S_ISLNK(is.st_mode));
        if (kept != there) return false;
        if (!kept) continue;
        if ((was.st_mode & S_IFMT) != (is.st_mode & S_IFMT)) return false;
        if (S_ISLNK(was.st_mode)) {
            std::error_code a, b;
            if (fs::read_symlink(copy, a) != fs::read_symlink(working, b) || a || b) return false;
        } else if (was.st_size != is.st_size || !same_bytes(copy, working)) {
            return false;
        }
    }
    return true;
}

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
    // A path named twice, or spelt two ways, is copied once.
    std::vector<fs::path> rels;
    std::unordered_set<std::string> done;
    for (const auto& given : paths) {
        fs::path rel = fs::path(given).lexically_normal();
        if (done.insert(rel.native()).second) rels.push_back(std::move(rel));
    }
    // Files and links are copied; anything else (a folder, a missing path)
    // is not.
    std::vector<struct stat> stats(rels.size());
    std::vector<char> copyable(rels.size());
    lumvane::base::in_parts(rels.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const auto& st = stats[i];
            copyable[i] = ::lstat((repo.root / rels[i]).c_str(), &stats[i]) == 0 &&
                          (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
        }
    });
    // Their places, in order: each folder is made once.
    std::vector<fs::path> targets(rels.size());
    for (size_t i = 0; i < rels.size(); ++i) {
        if (!copyable[i]) continue;
        auto target = writer.at(rels[i]);
        if (!target)
            return not_saved(quoted(rels[i]), target.error().failure, target.error().place);
        targets[i] = std::move(*target);
    }
    // Copies of their own, never links: a program that still has a file
    // open, or an edit after the discard, must not reach the backup. A copy
    // that fails (a full disk) fails the backup before anything is discarded.
    auto failed = lumvane::base::first_failure_in_parts<Error>(
        rels.size(), [&](size_t begin, size_t end) -> std::optional<std::pair<size_t, Error>> {
            for (size_t i = begin; i < end; ++i) {
                if (!copyable[i]) continue;
                auto copied = files::copy_entry(repo.root / rels[i], targets[i]);
                if (!copied) {
                    const CopyFailure& f = copied.error();
                    return std::make_pair(i,
                                          not_saved(quoted(rels[i]), f,
                                                    f.reading ? repo.root / rels[i] : targets[i]));
                }
            }
            return std::nullopt;
        });
    if (failed) return *std::move(failed);
    if (!prepared.empty()) {
        auto entries = staged_entries(repo, prepared);
        if (!entries) return std::move(entries).error();
        const fs::path folder = prepared_folder_name(paths);
        LV_TRY(write_prepared(repo, *entries, [&](const IndexEntry& entry) -> Result<fs::path> {
            auto target = writer.at(folder / entry.path);
            if (!target) {
                return not_saved(staged_version_of(entry.path), target.error().failure,
                                 target.error().place);
            }
            return std::move(*target);
        }));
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
