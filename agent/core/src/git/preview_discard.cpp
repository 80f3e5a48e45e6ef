// Discard preview: the changed files that would lose their edits. Its token
// also covers each listed file's size and time, so any later edit is seen.
#include <sys/stat.h>

#include "base/text.h"
#include "core/git/discard.h"
#include "core/git/preview.h"

namespace lumvane::core::preview {

namespace {

using lumvane::base::format;

// "path:size:seconds.nanoseconds", with "-" for a file that cannot be read.
std::string fingerprint(const Repo& repo, const std::string& path) {
    struct stat st;
    if (::stat((repo.root / path).c_str(), &st) != 0) return path + ":-:-";
    return path + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// A file deleted and nothing else: discarding brings it back and loses no work.
bool only_deleted(const FileChange& f) {
    const bool staged_deleted = f.staged == ChangeKind::Deleted;
    const bool unstaged_deleted = f.unstaged == ChangeKind::Deleted;
    return (staged_deleted || unstaged_deleted) && (!f.staged || staged_deleted) &&
           (!f.unstaged || unstaged_deleted);
}

// The whole status as git listed it, and each listed file's size and time.
std::string token(const Repo& repo, const status::Listing& listing,
                  const std::vector<std::string>& files) {
    std::vector<std::string> texts = {"discard", listing.porcelain};
    texts.reserve(files.size() + 2);
    for (const auto& path : files) texts.push_back(fingerprint(repo, path));
    return fnv(texts);
}

}  // namespace

Result<Preview> discard(const Repo& repo, const std::vector<std::string>& paths) {
    LV_TRY(security::validate_paths(paths));
    auto listing = status::listing(repo);
    if (!listing) return std::move(listing).error();
    return discard(repo, paths, *listing);
}

Result<Preview> discard(const Repo& repo, const std::vector<std::string>& paths,
                        const status::Listing& listing) {
    const auto st = status::read(listing);
    LV_TRY(discard::check_paths(repo, paths, st));
    Preview p = Preview::create("discard", "Vas a descartar cambios");

    std::vector<std::string> selected;
    size_t new_files = 0;
    size_t deleted_files = 0;
    const discard::EntryIndex entries(st);
    for (const auto& path : paths) {
        const FileChange* f = entries.find(path);
        if (!f) continue;
        if (f->conflicted) {
            p.block(discard::conflicted_message(path));
        }
        if (discard::is_new(*f)) ++new_files;
        if (only_deleted(*f) && !f->conflicted) ++deleted_files;
        selected.push_back(path);
    }
    if (selected.empty()) p.block("Los archivos indicados no tienen cambios.");
    p.set_files(selected);
    if (!selected.empty() && deleted_files == selected.size()) {
        // Only deleted files come back: nothing is lost, so nothing warns of a loss.
        p.risk = Risk::Low;
        p.data_loss = false;
        p.summary = format(
            "Se recuperarán {} archivo(s) eliminado(s) tal como estaban en su última versión "
            "guardada. No se pierde ningún cambio.",
            {std::to_string(p.file_count)});
        p.token = token(repo, listing, p.files);
        return p;
    }
    p.risk = Risk::High;
    p.data_loss = true;
    std::string new_note = new_files > 0 ? format(" ({} archivo(s) nuevo(s) se eliminarán)",
                                                  {std::to_string(new_files)})
                                         : std::string();
    p.summary = format(
        "Se perderán los cambios no guardados de {} archivo(s){}. Los archivos volverán a su "
        "última versión guardada.",
        {std::to_string(p.file_count), new_note});
    p.warnings.push_back(
        "Lumvane guardará una copia de seguridad de los archivos antes de descartarlos.");

    p.token = token(repo, listing, p.files);
    return p;
}

}  // namespace lumvane::core::preview
