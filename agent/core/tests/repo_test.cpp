/*
 * Checks how a repository is opened, created and queried, and which revisions, addresses, paths
 * and remote names the validators accept. The repository tests run real git in temporary folders
 * and change things behind an open Repo, which must then answer from what is on disk at that
 * moment. Refusals are compared with their exact text, so a change of wording in the core has to
 * be repeated here.
 */
#include <gtest/gtest.h>

#include "core/git/new_repo_place.h"
#include "core/git/repo.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;

TEST(Repo, OpenFindsTheRootFromASubfolder) {
    TempDir dir;
    init_repo(dir / "proj");
    // Two levels below the root, so open has to climb to find it. Root, git_dir and name must all
    // describe proj and not the folder that was passed.
    std::filesystem::create_directories(dir / "proj/src/deep");
    auto r = Repo::open(system_git(), dir / "proj/src/deep");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->root, dir / "proj");
    EXPECT_EQ(r->git_dir, dir / "proj/.git");
    EXPECT_EQ(r->name(), "proj");
    // Nothing has been committed: there is no head commit, but HEAD already names the unborn
    // branch main.
    EXPECT_FALSE(r->head());
    EXPECT_EQ(r->current_branch().value_or(""), "main");
    EXPECT_EQ(r->state(), RepoState::Clean);
}

TEST(Repo, OpenRefusals) {
    TempDir dir;
    auto missing = Repo::open(system_git(), dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(missing.error().message, "La carpeta «" + (dir / "nope").string() + "» no existe.");

    // Git looks for a repository in the parent folders too, so this case relies on the temporary
    // directory not lying inside one.
    std::filesystem::create_directories(dir / "plain");
    auto plain = Repo::open(system_git(), dir / "plain");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code, ErrorCode::NotARepository);
    EXPECT_EQ(plain.error().message, "La carpeta no es un repositorio Git.");

    // A bare repository is a valid one for git, so it gets its own message instead of the one for
    // a plain folder.
    git_ok(dir.path(), {"init", "-q", "--bare", "bare.git"});
    auto bare = Repo::open(system_git(), dir / "bare.git");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().message,
              "Los repositorios «bare» (sin carpeta de trabajo) no están soportados.");
}

TEST(Repo, HeadBranchStateAndResolve) {
    TempDir dir;
    init_repo(dir.path());
    std::string sha = commit_files(dir.path(), {{"a.txt", "a\n"}}, "uno");
    auto r = Repo::open(system_git(), dir.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->head().value_or(""), sha);
    EXPECT_EQ(r->resolve("HEAD").value(), sha);
    // With a single commit, "HEAD~1" is well formed but leads nowhere, hence NotFound. "a..b"
    // below is refused for its form, because a range isn't one revision.
    auto parent = r->resolve("HEAD~1");
    ASSERT_FALSE(parent);
    EXPECT_EQ(parent.error().code, ErrorCode::NotFound);
    EXPECT_EQ(parent.error().message, "No existe «HEAD~1».");
    auto range = r->resolve("a..b");
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().message, "Referencia no válida: «a..b».");

    git_ok(dir.path(), {"checkout", "-q", "--detach"});
    EXPECT_FALSE(r->current_branch());
    // Written by hand in place of a real merge: git keeps this file while a merge is unfinished.
    // The same Repo must notice it, so the state can't be remembered from open.
    lumvane::testing::write_file(dir / ".git/MERGE_HEAD", sha);
    EXPECT_EQ(r->state(), RepoState::Merging);
    // MERGE_HEAD is still there, so this also fixes the precedence: with both present, the state
    // is Rebasing.
    std::filesystem::create_directories(dir / ".git/rebase-apply");
    EXPECT_EQ(r->state(), RepoState::Rebasing);
}

TEST(Repo, InitCreatesRefusesRootAndNestsInSubfolder) {
    TempDir dir;
    // Neither "new" nor "deep" exists yet; init has to make the whole path.
    auto r = repo::init(system_git(), dir / "new/deep");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->root, dir / "new/deep");
    EXPECT_EQ(r->current_branch().value_or(""), "main");
    auto again = repo::init(system_git(), dir / "new/deep");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "La carpeta ya es un repositorio Git.");
    // This folder lies inside the repository just made, but isn't its root. Only the root itself
    // counts as already being a repository.
    auto nested = repo::init(system_git(), dir / "new/deep/sub");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->root, dir / "new/deep/sub");
}

// The root and the system's folders are refused however they are spelled, and nothing is made
// in them; the folders people keep projects in stay open.
TEST(Repo, InitRefusesTheRootAndSystemFolders) {
    TempDir dir;
    // A path through this link looks as if it stayed in the temporary directory but ends up in
    // /etc, so comparing the spelling alone would let it pass.
    std::filesystem::create_directory_symlink("/etc", dir / "enlace");
    const std::string system =
        "es una carpeta del sistema. Elige o crea una carpeta para el "
        "proyecto.";
    // The messages quote the folder as it was given: "/etc/" keeps its slash, and the link is
    // shown under its own name. "/tmp/.." counts as the root. With a temporary directory /tmp/x,
    // "../../etc" climbs to / and then names /etc.
    const struct {
        std::filesystem::path folder;
        std::string message;
    } refused[] = {
        {"/",
         "No se puede crear un repositorio en la raíz del disco («/»). Elige o crea una "
         "carpeta para el proyecto."},
        {"/tmp/..",
         "No se puede crear un repositorio en la raíz del disco («/»). Elige o crea "
         "una carpeta para el proyecto."},
        {"/etc", "No se puede crear un repositorio en «/etc»: " + system},
        {"/etc/", "No se puede crear un repositorio en «/etc/»: " + system},
        {"/usr/share/lumvane-nuevo",
         "No se puede crear un repositorio en "
         "«/usr/share/lumvane-nuevo»: " +
             system},
        {"/var/lib/lumvane-nuevo/sub",
         "No se puede crear un repositorio en «/var/lib/lumvane-nuevo/sub»: " + system},
        {"/var", "No se puede crear un repositorio en «/var»: " + system},
        {"/home", "No se puede crear un repositorio en «/home»: " + system},
        {"/tmp", "No se puede crear un repositorio en «/tmp»: " + system},
        {"/var/tmp/", "No se puede crear un repositorio en «/var/tmp/»: " + system},
        {dir / "../../etc",
         "No se puede crear un repositorio en «" + (dir / "../../etc").string() + "»: " + system},
        {dir / "enlace/lumvane-nuevo", "No se puede crear un repositorio en «" +
                                           (dir / "enlace/lumvane-nuevo").string() +
                                           "»: " + system},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.folder.string());
        auto r = repo::init(system_git(), c.folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
        EXPECT_EQ(r.error().message, c.message);
    }
    // Looks at the parent of the refused "sub" as well, since creating missing folders before
    // refusing would leave it behind. The third path is where the link's row would have landed.
    EXPECT_FALSE(std::filesystem::exists("/usr/share/lumvane-nuevo"));
    EXPECT_FALSE(std::filesystem::exists("/var/lib/lumvane-nuevo"));
    EXPECT_FALSE(std::filesystem::exists("/etc/lumvane-nuevo"));
    EXPECT_FALSE(std::filesystem::exists("/.git"));
    EXPECT_FALSE(std::filesystem::exists("/etc/.git"));

    // These are put to the refusal check alone, so nothing is created in the real folders. /tmp
    // and /var/tmp are refused themselves, but folders inside them are open. "/usrlocal/x" and
    // "/etcetera" merely start with the letters of a system folder, so whole path components must
    // be compared.
    for (const char* open :
         {"/home/ana/proyecto", "/opt/app", "/srv/git/web", "/var/www", "/var/www/sitio",
          "/var/tmp/prueba", "/tmp/prueba", "/mnt/disco/proyecto", "/usrlocal/x", "/etcetera"}) {
        EXPECT_FALSE(new_repo_place::refusal(open)) << open;
    }
    auto made = repo::init(system_git(), dir / "proyecto");
    ASSERT_TRUE(made) << made.error().debug();
}

TEST(Repo, CommitGraphWrittenOnceWhenCommitsExist) {
    TempDir dir;
    init_repo(dir.path());
    auto r = Repo::open(system_git(), dir.path());
    // Without commits the call must leave no graph file. The same Repo is used again after a
    // commit, and then the file has to appear.
    repo::ensure_commit_graph(*r);
    EXPECT_FALSE(std::filesystem::exists(dir / ".git/objects/info/commit-graph"));
    commit_files(dir.path(), {{"a", "1"}}, "c");
    repo::ensure_commit_graph(*r);
    EXPECT_TRUE(std::filesystem::exists(dir / ".git/objects/info/commit-graph"));
}

// Each row wraps its call in a function without arguments, so validators taking a string or a list
// of paths fit in one table.
struct ValidatorCase {
    const char* name;
    std::function<Result<Unit>()> run;
    const char* error;  // nullptr: accepted
};

TEST(Security, Validators) {
    using namespace security;
    // "EXT::sh -c x" and "EXT::x" get different messages: the blank is reported before the kind of
    // address is. "a/../b" is refused although it would end inside the folder, while "./a//b/" is
    // accepted. ".git" is refused as a whole component, at the start or the end, and ".gitignore"
    // isn't one.
    std::vector<ValidatorCase> cases = {
        {"rev ok", [] { return validate_rev("feature/x~2"); }, nullptr},
        {"rev dash", [] { return validate_rev("-x"); }, "Referencia no válida: «-x»."},
        {"rev blank", [] { return validate_rev("a b"); }, "Referencia no válida: «a b»."},
        {"rev empty", [] { return validate_rev(""); }, "Referencia no válida: «»."},
        {"rev del", [] { return validate_rev("a\x7f"); }, "Referencia no válida: «a\x7f»."},
        {"url ok", [] { return validate_url("file:///tmp/x.git"); }, nullptr},
        {"url ext", [] { return validate_url("EXT::sh -c x"); },
         "La URL del repositorio no es válida."},
        {"url ext2", [] { return validate_url("EXT::x"); }, "Tipo de URL no permitido."},
        {"url fd", [] { return validate_url("fd::3"); }, "Tipo de URL no permitido."},
        {"url dash", [] { return validate_url("-u"); }, "La URL del repositorio no es válida."},
        {"path ok", [] { return validate_rel_path("./a//b/"); }, nullptr},
        {"path abs", [] { return validate_rel_path("/etc/x"); }, "Ruta no válida: «/etc/x»."},
        {"path up", [] { return validate_rel_path("a/../b"); }, "Ruta no válida: «a/../b»."},
        {"path git first", [] { return validate_rel_path(".git/config"); },
         "Ruta no válida: «.git/config»."},
        {"path git last", [] { return validate_rel_path("sub/.git"); },
         "Ruta no válida: «sub/.git»."},
        {"path gitx", [] { return validate_rel_path("a/.gitignore"); }, nullptr},
        {"paths empty", [] { return validate_paths({}); }, "No se ha indicado ningún archivo."},
        {"paths one bad",
         [] {
             // One bad path refuses the whole list, and the message names that path, not the first
             // one.
             return validate_paths({"a", "../b"});
         },
         "Ruta no válida: «../b»."},
        {"remote ok", [] { return validate_remote_name("origin"); }, nullptr},
        {"remote slash", [] { return validate_remote_name("team/año"); }, nullptr},
        {"remote dash", [] { return validate_remote_name("-o"); },
         "Nombre de remoto no válido: «-o»."},
        {"remote colon", [] { return validate_remote_name("a:b"); },
         "Nombre de remoto no válido: «a:b»."},
        {"remote blank", [] { return validate_remote_name("a b"); },
         "Nombre de remoto no válido: «a b»."},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        // A null error means the input must be accepted. For the others the code is always
        // InvalidParams, so the table only carries the message.
        if (!c.error) {
            EXPECT_TRUE(r) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().code, ErrorCode::InvalidParams) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        }
    }
}
