#include "core/git/new_repo_place.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/git/mount_table.h"

namespace lumvane::core::new_repo_place {

namespace fs = std::filesystem;

namespace {

// The system's own trees: nothing in them is a user's project. /root is the
// administrator's home, another user's unless it is this user's own.
constexpr std::string_view kSystemTrees[] = {"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                             "/lib32", "/lib64", "/libx32", "/proc", "/root",
                                             "/run",   "/sbin",  "/sys",    "/usr",  "/var"};
// Inside those, a tree where people do keep projects.
constexpr std::string_view kProjectTrees[] = {"/var/www"};
// Folders that hold everyone's folders: refused themselves, while what is made
// inside them is the user's.
constexpr std::string_view kSharedFolders[] = {"/home", "/media", "/mnt",    "/opt",
                                               "/srv",  "/tmp",   "/var/tmp"};

using Identity = std::pair<dev_t, ino_t>;

// What a folder known by path is; at one folder, the first kind listed wins.
enum class Kind { Home, Root, System, Mount, ProjectTree, Shared };

struct Known {
    std::string path;
    Kind kind;
    // The folder's device and inode, when it is a folder and not a link: a link's
    // target is judged under its own path, so that /home → /var/home does not
    // make /var/home a shared folder.
    std::optional<Identity> identity;
};

std::optional<Identity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

Known known(std::string path, Kind kind) {
    struct stat st {};
    std::optional<Identity> identity;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        identity = Identity{st.st_dev, st.st_ino};
    return {std::move(path), kind, identity};
}

// In the order in which they win at one folder: the user's homes were checked
// never to be the root, a shared folder or a system tree other than /root.
std::vector<Known> known_folders(const UserPlaces& places) {
    std::vector<Known> all;
    for (const auto& home : places.homes) all.push_back(known(home.string(), Kind::Home));
    all.push_back(known("/", Kind::Root));
    for (auto tree : kSystemTrees) all.push_back(known(std::string(tree), Kind::System));
    for (const auto& mount : places.mounts) all.push_back(known(mount.string(), Kind::Mount));
    for (auto tree : kProjectTrees) all.push_back(known(std::string(tree), Kind::ProjectTree));
    for (auto shared : kSharedFolders) all.push_back(known(std::string(shared), Kind::Shared));
    return all;
}

// The folder's real path as text, without a trailing slash.
std::string real_path(const fs::path& folder) {
    std::error_code ec;
    const fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The known folder nearest to `real` (itself or the first above it, by path or
// by device and inode) decides; `exact` when it is the folder itself. Every
// walk ends at the root, which is known.
struct Verdict {
    const Known* known = nullptr;
    bool exact = false;
};

Verdict judge(const std::string& real, const std::vector<Known>& knowns) {
    std::string at = real;
    while (true) {
        const std::optional<Identity> identity = identity_of(at);
        for (const Known& k : knowns) {
            if (k.path == at || (identity && k.identity && *identity == *k.identity))
                return {&k, at == real};
        }
        if (at == "/") break;
        const std::size_t slash = at.rfind('/');
        at = slash == 0 || slash == std::string::npos ? std::string("/") : at.substr(0, slash);
    }
    // Not reached: the root is known by its path.
    return {&*std::ranges::find(knowns, Kind::Root, &Known::kind), real == "/"};
}

bool accepted(const Verdict& verdict) {
    switch (verdict.known->kind) {
        case Kind::Home:
        case Kind::ProjectTree:
            return true;
        case Kind::System:
            return false;
        case Kind::Root:
        case Kind::Mount:
        case Kind::Shared:
            return !verdict.exact;
    }
    return false;
}

// A home counts as the user's place when nothing but its being inside /var
// (where image-based desktops keep homes), or being /root, would refuse it.
bool usable_home(const std::string& real) {
    const std::vector<Known> system = known_folders({});
    const Verdict verdict = judge(real, system);
    if (verdict.known->kind != Kind::System) return accepted(verdict);
    return (verdict.known->path == "/var" && !verdict.exact) || verdict.known->path == "/root";
}

std::string system_message(const fs::path& folder) {
    return lumvane::base::format(
        "No se puede crear un repositorio en «{}»: es una carpeta del sistema. Elige o crea una "
        "carpeta para el proyecto.",
        {lumvane::base::lossy_utf8_path(folder)});
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

UserPlaces UserPlaces::of_this_process() {
    UserPlaces places;
    const uid_t uid = ::getuid();
    std::string account_home;
    std::string name;
    {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            if (found->pw_dir) account_home = found->pw_dir;
            if (found->pw_name) name = found->pw_name;
        }
    }
    const char* env_home = std::getenv("HOME");
    for (const std::string& candidate : {account_home, std::string(env_home ? env_home : "")}) {
        if (candidate.empty() || candidate.front() != '/') continue;
        std::error_code ec;
        const fs::path real = fs::canonical(candidate, ec);
        if (ec) continue;
        struct stat st {};
        // Only a folder of the user's own: $HOME=/ or a home owned by another
        // user makes nothing the user's.
        if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
        if (!usable_home(real.string())) continue;
        if (std::find(places.homes.begin(), places.homes.end(), real) == places.homes.end())
            places.homes.push_back(real);
    }
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
        places.mounts.push_back(fs::path("/media") / name);
        places.mounts.push_back(fs::path("/run/media") / name);
    }
    places.mounts.push_back(fs::path("/run/user") / std::to_string(uid) / "gvfs");
    return places;
}

std::optional<Error> refusal(const fs::path& folder) {
    return refusal(folder, UserPlaces::of_this_process());
}

std::optional<Error> refusal(const fs::path& folder, const UserPlaces& places) {
    const std::string path = real_path(folder);
    const std::vector<Known> knowns = known_folders(places);
    // The folder under its own path, and under every other path that shows it: a bind mount
    // of /etc/apt into the home is /etc/apt, though neither it nor any folder above it has
    // /etc's device and inode.
    std::vector<std::string> names{path};
    for (std::string& other :
         mount_table::other_paths(path, mount_table::read(), mount_table::mount_of(path)))
        names.push_back(std::move(other));
    Verdict verdict;
    for (const std::string& name : names) {
        verdict = judge(name, knowns);
        if (!accepted(verdict)) break;
    }
    if (accepted(verdict)) return std::nullopt;
    if (verdict.known->kind == Kind::Root) {
        if (path == "/") {
            return Error::make(ErrorCode::InvalidParams,
                               "No se puede crear un repositorio en la raíz del disco («/»). "
                               "Elige o crea una carpeta para el proyecto.");
        }
        return Error::make(
            ErrorCode::InvalidParams,
            lumvane::base::format("No se puede crear un repositorio en «{}»: es la raíz del disco "
                                  "(«/») con otro nombre. Elige o crea una carpeta para el "
                                  "proyecto.",
                                  {lumvane::base::lossy_utf8_path(folder)}));
    }
    return Error::make(ErrorCode::InvalidParams, system_message(folder));
}

Result<Contents> contents(const fs::path& folder, std::size_t limit) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    const auto unreadable = [&folder](int error) {
        return Error::make(ErrorCode::InvalidParams,
                           lumvane::base::format("No se puede leer la carpeta «{}». Elige otra "
                                                 "carpeta o revisa sus permisos.",
                                                 {lumvane::base::lossy_utf8_path(folder)}))
            .with_detail(std::strerror(error));
    };
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) return Contents{};
        return unreadable(errno);
    }
    Contents counted;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return unreadable(errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (counted.entries == limit) {
            counted.more = true;
            break;
        }
        ++counted.entries;
    }
    return counted;
}

}  // namespace lumvane::core::new_repo_place
