/*
 * Finds what keeps a project from being worked on in a separate git copy, and words it for the
 * user. The checks run in order and the first obstacle is returned, with no value when nothing
 * stands in the way. The obstacle is a variant, and its text is chosen by visiting it.
 */
#include "assistant/chat/trabajo/aislamiento.h"

#include "base/text.h"
#include "assistant/transcripts/rutas.h"
#include "assistant/chat/git.h"

namespace engine::trabajo::aislamiento {

namespace fs = std::filesystem;

std::string Blocker::reason() const {
    struct Texto {
        std::string operator()(const AlreadyCopy&) const {
            return "Esta carpeta ya es una copia aparte";
        }
        std::string operator()(const NotRepository&) const {
            return "La carpeta no es un repositorio git";
        }
        std::string operator()(const NoCommit&) const {
            return "El repositorio aún no tiene ningún commit";
        }
        std::string operator()(const Changes& c) const {
            if (c.files.size() == 1)
                return "«" + c.files[0] + "» " +
                       (c.untracked == 1 ? "sin versionar" : "con cambios sin guardar") +
                       ": haz commit o ignóralo";
            const std::string n = std::to_string(c.files.size());
            // One tracked change is enough for this wording: with 3 files of which 2 are
            // untracked, 2 < 3 and the text speaks of 3 files with unsaved changes.
            if (c.untracked < c.files.size())
                return n + " archivos con cambios sin guardar: haz commit antes";
            return n + " archivos sin versionar: haz commit o ignóralos";
        }
    };
    return std::visit(Texto{}, static_cast<const variant&>(*this));
}

namespace {

std::string_view sin_blancos(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<Blocker> blocker(const fs::path& project, bool skip_changes) {
    if (cc_store::rutas::worktree(fs::path(lumvane::base::lossy_utf8_path(project))))
        return AlreadyCopy{};
    if (!git::git({"rev-parse", "--is-inside-work-tree"}, project)) return NotRepository{};
    // HEAD fails to resolve outside a repository too, so this check has to follow the previous one
    // to mean "no commit".
    if (!git::git({"rev-parse", "--verify", "-q", "HEAD"}, project)) return NoCommit{};
    if (skip_changes) return std::nullopt;
    std::optional<std::string> estado = git::git({"status", "--porcelain"}, project);
    if (!estado) return NotRepository{};
    Changes cambios;
    std::string_view resto = *estado;
    while (!resto.empty()) {
        // Cutting at either character turns "\r\n" into a line and an empty piece, which is
        // skipped below.
        size_t fin = resto.find_first_of("\r\n");
        std::string_view pieza = sin_blancos(resto.substr(0, fin));
        resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
        if (pieza.empty()) continue;
        // The status code ends at the first blank, which is why the line is trimmed first: " M
        // a.txt" becomes "M a.txt", the blank is at 1 and the name is "a.txt".
        size_t espacio = pieza.find(' ');
        cambios.files.emplace_back(espacio == std::string_view::npos ? pieza
                                                                     : pieza.substr(espacio + 1));
        if (pieza.starts_with("??")) cambios.untracked += 1;
    }
    if (cambios.files.empty()) return std::nullopt;
    return cambios;
}

}  // namespace engine::trabajo::aislamiento
