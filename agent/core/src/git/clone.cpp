#include "core/git/clone.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/text.h"

namespace lumvane::core::repo {

namespace fs = std::filesystem;

namespace {

enum class Destination { Missing, EmptyFolder };

Error io_errno() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

// Something at the destination must be a folder without a single entry.
Result<Destination> inspect(const fs::path& dest) {
    std::error_code ec;
    if (!fs::exists(dest, ec)) return Destination::Missing;
    fs::directory_iterator it(dest, ec);
    if (ec) return Error::io(ec);
    if (it != fs::directory_iterator()) {
        return Error::make(
            ErrorCode::InvalidParams,
            lumvane::base::format("La carpeta «{}» ya existe y no está vacía.", {dest.string()}));
    }
    return Destination::EmptyFolder;
}

// The folder that holds the destination; nothing for "/".
std::optional<fs::path> parent_of(const fs::path& dest) {
    std::string text = dest.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path trimmed(text);
    if (trimmed.relative_path().empty()) return std::nullopt;
    return trimmed.parent_path();
}

// git refused because the folder filled up before it started: those files
// belong to someone else.
bool refused_for_foreign_files(const Error& e) {
    return e.detail &&
           e.detail->find("already exists and is not an empty directory") != std::string::npos;
}

// Removes what the failed clone wrote: the whole folder when this clone made
// it, otherwise only the entries inside a folder that was empty before.
void discard_partial_clone(const fs::path& dest, bool created, const Error& failure) {
    if (refused_for_foreign_files(failure)) return;
    std::error_code ec;
    if (created) {
        fs::remove_all(dest, ec);
        return;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) fs::remove_all(entry, ec);
}

}  // namespace

Result<Repo> clone(const Git& git, const CloneRequest& request) {
    const fs::path& dest = request.destination;
    LV_TRY(security::validate_url(request.url));
    auto found = inspect(dest);
    if (!found) return std::move(found).error();
    auto parent = parent_of(dest);
    if (!parent) return Error::make(ErrorCode::InvalidParams, "Destino no válido.");
    std::error_code ec;
    fs::create_directories(*parent, ec);
    if (ec) return Error::io(ec);
    // Making the folder here, not in git, tells a folder of this clone apart
    // from one that something else made meanwhile.
    bool created = false;
    if (*found == Destination::Missing) {
        if (::mkdir(dest.c_str(), 0777) != 0) return io_errno();
        created = true;
    }

    RunOptions opts;
    opts.cancel = request.cancel;
    opts.progress = request.progress;
    opts.github = request.account;
    opts.network = true;
    auto run = git.run_with(
        *parent, {"clone", "--progress", "--", request.url, lumvane::base::lossy_utf8_path(dest)},
        opts);
    if (!run) {
        discard_partial_clone(dest, created, run.error());
        return std::move(run).error();
    }
    return Repo::open(git, dest);
}

}  // namespace lumvane::core::repo
