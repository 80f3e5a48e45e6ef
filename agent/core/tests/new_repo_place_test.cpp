// Where a new repository may be made: the user's own places first, the system's trees
// refused, and what a folder already holds counted up to a limit.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "core/git/new_repo_place.h"
#include "core/git/repo.h"
#include "testing/git_fixture.h"
#include "testing/mounts.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
namespace fs = std::filesystem;
using new_repo_place::UserPlaces;

namespace {

const std::string kSystem =
    "es una carpeta del sistema. Elige o crea una carpeta para el proyecto.";

std::string system_refusal(const std::string& folder) {
    return "No se puede crear un repositorio en «" + folder + "»: " + kSystem;
}

// `folder` shown again at `at`, read-only so that nothing done under `at` reaches it, for as
// long as it lives; taken away (detached at once) before the folder that holds `at` goes.
class ReadOnlyBind {
  public:
    ReadOnlyBind(const fs::path& folder, const fs::path& at) : at_(at) {
        fs::create_directories(at);
        if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        ok_ = ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyBind() {
        if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
    bool ok() const { return ok_; }

  private:
    fs::path at_;
    bool mounted_ = false;
    bool ok_ = false;
};

}  // namespace

// A home under /var (image-based desktops keep /var/home/<user>, /home a link to it) and the
// folders where the user's drives and remote folders are mounted are the user's; /var and /run
// stay refused outside them, and /root is the administrator's unless it is the user's home.
TEST(NewRepoPlace, TheUsersOwnPlacesComeFirst) {
    const UserPlaces ana{{"/var/home/ana"},
                         {"/media/ana", "/run/media/ana", "/run/user/1000/gvfs"}};
    const UserPlaces root{{"/root"}, {"/media/root", "/run/media/root", "/run/user/0/gvfs"}};
    const struct {
        const char* folder;
        const UserPlaces& places;
        bool accepted;
    } cases[] = {
        {"/var/home/ana", ana, true},
        {"/var/home/ana/proyecto", ana, true},
        {"/var/home/ana/.local/share/x", ana, true},
        {"/var/home/ana/../otro/proyecto", ana, false},
        {"/var/home/otro/proyecto", ana, false},
        {"/var/home", ana, false},
        {"/var/homeana/proyecto", ana, false},
        {"/var/lib/proyecto", ana, false},
        {"/run/media/ana/USB", ana, true},
        {"/run/media/ana/USB/proyecto", ana, true},
        {"/run/media/ana", ana, false},
        {"/run/media/otro/USB/proyecto", ana, false},
        {"/run/media/anabel/USB", ana, false},
        {"/media/ana/USB/proyecto", ana, true},
        {"/run/user/1000/gvfs/sftp:host=servidor/proyecto", ana, true},
        {"/run/user/1000/gvfs", ana, false},
        {"/run/user/1000/proyecto", ana, false},
        {"/run/user/1001/gvfs/sftp:host=servidor", ana, false},
        {"/root", ana, false},
        {"/root/proyecto", ana, false},
        {"/root", root, true},
        {"/root/proyecto", root, true},
        {"/root/../etc/proyecto", root, false},
        {"/var/home/ana/proyecto", root, false},
        {"/var/www/sitio", ana, true},
        {"/var/tmp/prueba", ana, true},
        {"/tmp/prueba", ana, true},
        {"/etc/proyecto", root, false},
    };
    for (const auto& c : cases) {
        const auto refused = new_repo_place::refusal(c.folder, c.places);
        if (c.accepted) {
            EXPECT_FALSE(refused) << c.folder << ": " << refused->message;
        } else {
            ASSERT_TRUE(refused) << c.folder;
            EXPECT_EQ(refused->code, ErrorCode::InvalidParams) << c.folder;
            EXPECT_EQ(refused->message, system_refusal(c.folder)) << c.folder;
        }
    }
}

// A drive's label that is a link, and a home that is a link, are judged where they lead.
TEST(NewRepoPlace, LinksInTheUsersPlacesAreJudgedWhereTheyLead) {
    TempDir dir;
    fs::create_directories(dir / "media/ana");
    fs::create_directory_symlink("/etc", dir / "media/ana/USB");
    fs::create_directory_symlink("/usr/share", dir / "casa");
    const UserPlaces ana{{dir / "casa"}, {dir / "media/ana"}};
    for (const fs::path& folder : {dir / "media/ana/USB", dir / "media/ana/USB/proyecto",
                                   dir / "casa/proyecto", dir / "casa"}) {
        const auto refused = new_repo_place::refusal(folder, ana);
        ASSERT_TRUE(refused) << folder;
        EXPECT_EQ(refused->message, system_refusal(folder.string())) << folder;
    }
}

// A folder of a system tree bound into the home (as some bind /etc/apt or /usr/share to keep them
// at hand) is that system folder, though neither it nor any folder above it has a system tree's
// device and inode: it is judged by the folder its mount shows as well. A folder of the user's
// own bound elsewhere in the home stays the user's.
TEST(NewRepoPlace, ABindMountIsJudgedByTheFolderItShows) {
    if (!lumvane::testing::mounting_permitted())
        GTEST_SKIP() << "no file system can be mounted here: it takes root, outside a container "
                        "that refuses mounts";
    TempDir dir;
    fs::create_directories(dir / "casa/propio/sub");
    const UserPlaces ana{{fs::canonical(dir / "casa")}, {}};
    const fs::path casa = fs::canonical(dir / "casa");
    // Made after the folder that holds them: they go first.
    ReadOnlyBind apt("/etc/apt", casa / "apt");
    ReadOnlyBind share("/usr/share", casa / "compartido");
    ReadOnlyBind own(casa / "propio", casa / "trabajo");
    ASSERT_TRUE(apt.ok() && share.ok() && own.ok()) << std::strerror(errno);
    const struct {
        fs::path folder;
        bool accepted;
    } cases[] = {
        {casa / "apt", false},
        {casa / "apt/apt.conf.d", false},
        {casa / "apt/nuevo", false},
        {casa / "compartido", false},
        {casa / "compartido/doc", false},
        {casa / "compartido/doc/nuevo/proyecto", false},
        {casa / "trabajo", true},
        {casa / "trabajo/sub", true},
        {casa / "trabajo/nuevo", true},
        {casa / "otro", true},
    };
    for (const auto& c : cases) {
        const auto refused = new_repo_place::refusal(c.folder, ana);
        if (c.accepted) {
            EXPECT_FALSE(refused) << c.folder << ": " << refused->message;
        } else {
            ASSERT_TRUE(refused) << c.folder;
            EXPECT_EQ(refused->code, ErrorCode::InvalidParams) << c.folder;
            EXPECT_EQ(refused->message, system_refusal(c.folder.string())) << c.folder;
        }
    }
}

// The user's real home, links resolved, from the account and from $HOME; a $HOME that is not a
// folder of the user's own, or is the root, a shared folder or a system tree, makes nothing the
// user's.
TEST(NewRepoPlace, TheRealHomeIsAFolderOfTheUsersOwn) {
    TempDir dir;
    fs::create_directories(dir / "casa/real");
    fs::create_directory_symlink(dir / "casa/real", dir / "enlace");
    const fs::path real = fs::canonical(dir / "casa/real");
    {
        ScopedEnv home({{"HOME", std::optional<std::string>((dir / "enlace").string())}});
        const UserPlaces places = UserPlaces::of_this_process();
        EXPECT_NE(std::ranges::find(places.homes, real), places.homes.end());
        EXPECT_EQ(std::ranges::find(places.homes, dir / "enlace"), places.homes.end());
        EXPECT_NE(std::ranges::find(places.mounts,
                                    fs::path("/run/user/" + std::to_string(::getuid()) + "/gvfs")),
                  places.mounts.end());
        EXPECT_FALSE(new_repo_place::refusal(dir / "enlace/proyecto", places));
    }
    for (const char* odd : {"/", "/tmp", "/proc/self", "/etc", "/usr/lib", "/var", "relativa"}) {
        ScopedEnv home({{"HOME", std::optional<std::string>(odd)}});
        const UserPlaces places = UserPlaces::of_this_process();
        for (const fs::path& h : places.homes) {
            EXPECT_FALSE(h == "/" || h == "/tmp" || h == "/etc" || h == "/var" ||
                         h.string().starts_with("/proc") || h.string().starts_with("/usr"))
                << "HOME=" << odd << " made " << h << " the user's";
        }
    }
    // Another user's folder is not this user's home, whatever $HOME says.
    if (::geteuid() == 0) {
        fs::create_directories(dir / "ajena");
        ASSERT_EQ(::chown((dir / "ajena").c_str(), 65534, 65534), 0);
        ScopedEnv home({{"HOME", std::optional<std::string>((dir / "ajena").string())}});
        const UserPlaces places = UserPlaces::of_this_process();
        EXPECT_EQ(std::ranges::find(places.homes, fs::canonical(dir / "ajena")),
                  places.homes.end());
    }
}

// What a folder holds is counted without listing it whole: the count stops once it passes the
// limit.
TEST(NewRepoPlace, ContentsAreCountedUpToTheLimit) {
    TempDir dir;
    const auto fill = [&](const fs::path& folder, int files) {
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
    };
    fill(dir / "vacia", 0);
    fill(dir / "una", 0);
    write_file(dir / "una/.oculto", "x");
    fill(dir / "mil", 1000);
    fill(dir / "mil-y-una", 1001);
    fill(dir / "mas", 1500);
    fs::create_directories(dir / "mas/sub");
    write_file(dir / "archivo", "x");
    const struct {
        fs::path folder;
        std::size_t entries;
        bool more;
    } cases[] = {
        {dir / "no-existe", 0, false}, {dir / "archivo", 0, false}, {dir / "vacia", 0, false},
        {dir / "una", 1, false},       {dir / "mil", 1000, false},  {dir / "mil-y-una", 1000, true},
        {dir / "mas", 1000, true},
    };
    for (const auto& c : cases) {
        auto counted = new_repo_place::contents(c.folder);
        ASSERT_TRUE(counted) << c.folder << ": " << counted.error().debug();
        EXPECT_EQ(counted->entries, c.entries) << c.folder;
        EXPECT_EQ(counted->more, c.more) << c.folder;
    }
    EXPECT_EQ(new_repo_place::contents(dir / "mas", 3)->entries, 3u);

    fs::create_directories(dir / "cerrada");
    fs::permissions(dir / "cerrada", fs::perms::none);
    if (::access((dir / "cerrada").c_str(), R_OK) != 0) {
        auto unreadable = new_repo_place::contents(dir / "cerrada");
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error().message, "No se puede leer la carpeta «" +
                                                  (dir / "cerrada").string() +
                                                  "». Elige otra carpeta o revisa sus permisos.");
    }
    fs::permissions(dir / "cerrada", fs::perms::owner_all);
}

// The check before a repository is made says what making it would say, and makes nothing.
TEST(NewRepoPlace, TheCheckAnswersAsTheMakingWould) {
    TempDir dir;
    init_repo(dir / "ya");
    write_file(dir / "con/notas.txt", "hola\n");
    auto already = repo::check_new(system_git(), dir / "ya");
    ASSERT_FALSE(already);
    EXPECT_EQ(already.error().message, "La carpeta ya es un repositorio Git.");
    auto system = repo::check_new(system_git(), "/etc");
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error().message, system_refusal("/etc"));
    auto held = repo::check_new(system_git(), dir / "con");
    ASSERT_TRUE(held) << held.error().debug();
    EXPECT_EQ(held->entries, 1u);
    auto inside = repo::check_new(system_git(), dir / "ya/sub");
    ASSERT_TRUE(inside) << inside.error().debug();
    EXPECT_EQ(inside->entries, 0u);
    EXPECT_FALSE(fs::exists(dir / "ya/sub"));
    EXPECT_FALSE(fs::exists(dir / "con/.git"));
}
