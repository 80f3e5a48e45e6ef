/*
 * Decides whether a project folder can be given a separate working copy, and puts into words what
 * prevents it. The checks run in a fixed order and the first obstacle found is returned; an empty
 * result means there is none. The obstacle is a variant, which reason turns into a sentence for
 * the user, with the changed files named or counted.
 */
#include "assistant/chat/work/isolation.h"

#include "assistant/transcripts/paths.h"
#include "base/text.h"
#include "core/git/work_folder.h"

namespace lumvane::assistant::chat::work::isolation {

namespace fs = std::filesystem;

std::string Blocker::reason() const {
    // One overload per alternative: std::visit does not compile if an alternative is left without
    // one.
    struct Text {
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
            // A mix counts as unsaved changes: 3 files with 2 untracked give "3 archivos con
            // cambios sin guardar". The other wording needs all of them untracked.
            if (c.untracked < c.files.size())
                return n + " archivos con cambios sin guardar: haz commit antes";
            return n + " archivos sin versionar: haz commit o ignóralos";
        }
    };
    return std::visit(Text{}, static_cast<const variant&>(*this));
}

namespace {

// Returns a view into the given text, so it is valid only as long as that text; blanks alone give
// an empty view.
std::string_view without_blanks(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<Blocker> blocker(const lumvane::core::Git& git, const fs::path& project,
                               bool skip_changes) {
    // The path alone answers this, before git is asked anything.
    if (lumvane::assistant::transcripts::paths::worktree(fs::path(lumvane::base::lossy_utf8_path(project))))
        return AlreadyCopy{};
    namespace work_folder = lumvane::core::work_folder;
    if (!work_folder::in_work_tree(git, project)) return NotRepository{};
    if (!work_folder::has_commit(git, project)) return NoCommit{};
    // Skipping the changes still requires a repository with a commit.
    if (skip_changes) return std::nullopt;
    std::optional<std::string> state = work_folder::short_status(git, project);
    if (!state) return NotRepository{};
    Changes changes;
    std::string_view rest = *state;
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\r\n");
        std::string_view piece = without_blanks(rest.substr(0, end));
        // A "\r\n" pair leaves an empty piece between its two characters, which is skipped below.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (piece.empty()) continue;
        // The cut is at the first space, so spaces within a path survive: " M a b.txt" is trimmed
        // to "M a b.txt" and gives "a b.txt".
        size_t space = piece.find(' ');
        changes.files.emplace_back(space == std::string_view::npos ? piece
                                                                     : piece.substr(space + 1));
        if (piece.starts_with("??")) changes.untracked += 1;
    }
    if (changes.files.empty()) return std::nullopt;
    return changes;
}

}  // namespace lumvane::assistant::chat::work::isolation
