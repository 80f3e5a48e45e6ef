#include "core/git/new_repo_place.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.h"

namespace lumvane::core::new_repo_place {

namespace fs = std::filesystem;

namespace {

// The system's own trees: nothing in them is a user's project.
constexpr std::string_view kSystemTrees[] = {"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                             "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                             "/sbin",  "/sys",   "/usr",    "/var"};
// Inside those, the trees where people do keep projects.
constexpr std::string_view kProjectTreesInSystem[] = {"/var/tmp", "/var/www"};
// Folders that hold everyone's folders: refused themselves, while what is made
// inside them is the user's.
constexpr std::string_view kSharedFolders[] = {"/home", "/media", "/mnt",    "/opt",
                                               "/srv",  "/tmp",   "/var/tmp"};

bool within(std::string_view path, std::string_view tree) {
    return path == tree ||
           (path.starts_with(tree) && path.size() > tree.size() && path[tree.size()] == '/');
}

// The folder's real path as text, without a trailing slash.
std::string real_path(const fs::path& folder) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(folder, ec);
    if (ec) resolved = folder.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool is_system(std::string_view path) {
    const auto is = [path](std::string_view folder) { return path == folder; };
    const auto holds = [path](std::string_view tree) { return within(path, tree); };
    if (std::ranges::any_of(kSharedFolders, is)) return true;
    if (std::ranges::any_of(kProjectTreesInSystem, holds)) return false;
    return std::ranges::any_of(kSystemTrees, holds);
}

}  // namespace

std::optional<Error> refusal(const fs::path& folder) {
    const std::string path = real_path(folder);
    if (path == "/") {
        return Error::make(ErrorCode::InvalidParams,
                           "No se puede crear un repositorio en la raíz del disco («/»). Elige "
                           "o crea una carpeta para el proyecto.");
    }
    if (is_system(path)) {
        return Error::make(
            ErrorCode::InvalidParams,
            lumvane::base::format("No se puede crear un repositorio en «{}»: es una carpeta del "
                                  "sistema. Elige o crea una carpeta para el proyecto.",
                                  {lumvane::base::lossy_utf8_path(folder)}));
    }
    return std::nullopt;
}

}  // namespace lumvane::core::new_repo_place
