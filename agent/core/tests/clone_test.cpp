/*
 * Clones a small local repository into different kinds of destination and checks what is left on
 * disk afterwards. The fixture makes the origin, and request builds the call that each test then
 * adjusts. Some tests run the system git, others a wrapper script that writes files of its own or
 * holds the clone, so that failures and cancelling come at a chosen moment. The rule behind the
 * cleanup tests is that a failed clone takes away what it made and nothing that was there before
 * or came from elsewhere.
 */
#include "core/git/clone.h"
#include "testing/system_git.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/git_wrapper.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
namespace fs = std::filesystem;

namespace {

class Clone : public ::testing::Test {
  protected:
    void SetUp() override {
        init_repo(origin);
        commit_files(origin, {{"a.txt", "a\n"}, {"dir/b.txt", "b\n"}}, "uno");
    }
    repo::CloneRequest request(const fs::path& dest, std::string url = "") {
        return {url.empty() ? "file://" + origin.string() : url, dest, std::nullopt, std::nullopt,
                nullptr};
    }
    // The folder test comes first because fs::is_empty throws on a path that does not exist.
    bool empty_folder(const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path origin = dir / "origin";
};

}  // namespace

TEST_F(Clone, IntoMissingFolderWithMissingParents) {
    auto r = repo::clone(system_git(), request(dir / "x/y/copia"));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->root, dir / "x/y/copia");
    EXPECT_EQ(read_file(dir / "x/y/copia/dir/b.txt"), "b\n");
}

TEST_F(Clone, IntoAnEmptyFolderUsesIt) {
    fs::create_directories(dir / "vacia");
    auto r = repo::clone(system_git(), request(dir / "vacia"));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_TRUE(fs::exists(dir / "vacia/a.txt"));
}

TEST_F(Clone, RefusalsBeforeAnythingIsWritten) {
    // A single hidden file is enough to make the folder count as not empty.
    write_file(dir / "oculta/.x", "x");
    auto full = repo::clone(system_git(), request(dir / "oculta"));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(full.error().message,
              "La carpeta «" + (dir / "oculta").string() + "» ya existe y no está vacía.");
    EXPECT_EQ(read_file(dir / "oculta/.x"), "x");

    write_file(dir / "archivo", "f");
    auto file = repo::clone(system_git(), request(dir / "archivo"));
    ASSERT_FALSE(file);
    // A plain file at the destination shows up as an input/output error, not as a bad parameter
    // like the full folder above.
    EXPECT_EQ(file.error().code, ErrorCode::Internal);
    EXPECT_TRUE(file.error().message.starts_with("Error de entrada/salida: "));

    auto url = repo::clone(system_git(), request(dir / "nunca", "EXT::sh -c touch% /tmp/x"));
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message, "La URL del repositorio no es válida.");
    auto transport = repo::clone(system_git(), request(dir / "nunca", "ext::sh"));
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().message, "Tipo de URL no permitido.");
    // Both refused URLs asked for this destination, so one check shows that neither call got as
    // far as creating it.
    EXPECT_FALSE(fs::exists(dir / "nunca"));

    auto root = repo::clone(system_git(), request("/"));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().code, ErrorCode::InvalidParams);
}

TEST_F(Clone, FailureRemovesOnlyWhatTheCloneMade) {
    const std::string missing_source = "file://" + (dir / "no-existe").string();
    auto made = repo::clone(system_git(), request(dir / "p/nueva", missing_source));
    ASSERT_FALSE(made);
    EXPECT_FALSE(fs::exists(dir / "p/nueva"));
    // Only the destination itself is taken away again; the parent p, created on the way, stays.
    EXPECT_TRUE(fs::is_directory(dir / "p"));

    // A folder that was there before stays, emptied of the clone's files.
    fs::create_directories(dir / "previa");
    auto kept = repo::clone(system_git(), request(dir / "previa", missing_source));
    ASSERT_FALSE(kept);
    EXPECT_TRUE(empty_folder(dir / "previa"));
}

TEST_F(Clone, CancelledMidRunLeavesNothingBehind) {
    fs::path wrapper =
        write_git_wrapper(dir.path(), "mkdir -p \"$dest/.git\"; echo parcial > \"$dest/a.txt\"\n" +
                                          hold_clone_until(dir / "never"));
    // Runs once with a destination the clone has to create and once with an empty one already
    // there, under separate names so the runs cannot affect each other.
    for (bool existed : {false, true}) {
        fs::path dest = dir / (existed ? "previa" : "nueva");
        if (existed) fs::create_directories(dest);
        CancelToken token;
        auto req = request(dest);
        req.cancel = token;
        // Cancelling from the progress callback makes it happen while the clone is under way, not
        // before it starts. The lambda holds a copy of the token, so copies have to share one
        // cancelled state for the request to notice.
        req.progress = [token](const std::string&) { token.cancel(); };
        auto r = repo::clone(Git{wrapper, lumvane::testing::system_git_version()}, req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
        EXPECT_EQ(r.error().message, "Operación cancelada.");
        if (existed) {
            // The folder predates the call, so it stays, but the partial a.txt and .git written by
            // the wrapper must be gone.
            EXPECT_TRUE(empty_folder(dest));
        } else {
            EXPECT_FALSE(fs::exists(dest));
        }
    }
}

TEST_F(Clone, FilesThatArrivedFromElsewhereAreKept) {
    // Something else filled the folder before git started: git refuses and
    // none of those files may go.
    fs::path wrapper = write_git_wrapper(dir.path(), "echo ajeno > \"$dest/ajeno.txt\"");
    for (bool existed : {false, true}) {
        fs::path dest = dir / (existed ? "previa" : "nueva");
        if (existed) fs::create_directories(dest);
        auto r = repo::clone(Git{wrapper, lumvane::testing::system_git_version()}, request(dest));
        ASSERT_FALSE(r);
        // Holds even when the destination did not exist before the call: a file the clone did not
        // write keeps the folder from being removed. The newline comes from echo.
        EXPECT_EQ(read_file(dest / "ajeno.txt"), "ajeno\n");
    }
}
