/*
 * Drives the agent's preview.discard and changes.discard requests against a real git repository
 * and pins down what a discard may touch. A test usually shapes the working tree, takes a token
 * from a preview and passes it back with the same paths. It then checks the answer, the files left
 * in the repository and the copies under data/backups. Refusals are compared with their whole
 * Spanish text, so rewording a message breaks these tests, and several of them also require that
 * nothing was copied.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "repo_agent.h"
#include "testing/git_fixture.h"
#include "testing/processes.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// Starts every test from a commit where a.txt holds "a\n" and b.txt holds "b\n", the contents a
// successful discard has to bring back.
class DiscardRequests : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        commit_files(repo, {{"a.txt", "a\n"}, {"b.txt", "b\n"}}, "uno");
    }
    // A preview succeeds and yields a token even for paths the discard will then refuse, such as
    // an unchanged file or a folder standing where a deleted file was. A path through a linked
    // folder makes the preview itself fail, so that test calls the agent directly.
    std::string preview(const json& paths) {
        auto p = env.call("preview.discard", {{"repositoryId", id}, {"paths", paths}});
        EXPECT_TRUE(p) << p.error().debug();
        return (*p)["token"];
    }
    // Takes the token as an argument so that a test can change the repository between preview and
    // discard, and returns the result unopened so that refusals can be examined too.
    lumvane::host::Result<json> discard(const json& paths, const std::string& token) {
        return env.call("changes.discard",
                        {{"repositoryId", id}, {"paths", paths}, {"previewToken", token}});
    }
};

}  // namespace

TEST_F(DiscardRequests, AnEditAfterThePreviewMakesItStale) {
    write_file(repo / "a.txt", "mío\n");
    std::string token = preview({"a.txt"});
    // The file was already modified when the token was issued, so git's status for it stays the
    // same. Only the content differs, and that alone must make the token stale.
    write_file(repo / "a.txt", "mío, y más\n");
    EXPECT_EQ(outcome(discard({"a.txt"}, token)),
              "STALE_PREVIEW El repositorio ha cambiado desde la previsualización. Revisa de "
              "nuevo la operación.");
    EXPECT_EQ(read_file(repo / "a.txt"), "mío, y más\n");
    EXPECT_FALSE(fs::exists(env.dir / "data/backups"));
}

TEST_F(DiscardRequests, RestoresRemovesAndKeepsACopy) {
    write_file(repo / "a.txt", "mío\n");
    fs::remove(repo / "b.txt");
    write_file(repo / "nueva/carpeta/n.txt", "nuevo\n");
    // One path for each kind of change: edited, deleted and untracked inside new folders.
    const json paths = {"a.txt", "b.txt", "nueva/carpeta/n.txt"};
    auto r = discard(paths, preview(paths));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ((*r)["ok"], true);
    fs::path backup = (*r)["backupPath"].get<std::string>();
    EXPECT_EQ(backup.parent_path(), env.dir / "data/backups");
    EXPECT_TRUE(backup.filename().string().starts_with("proj-")) << backup;
    EXPECT_EQ(read_file(backup / "a.txt"), "mío\n");
    EXPECT_EQ(read_file(backup / "nueva/carpeta/n.txt"), "nuevo\n");
    // A deleted file has no working content to save; HEAD still holds it.
    EXPECT_FALSE(fs::exists(backup / "b.txt"));

    EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
    EXPECT_EQ(read_file(repo / "b.txt"), "b\n");
    // Both folders that held the untracked file must go as well, not just the file.
    EXPECT_FALSE(fs::exists(repo / "nueva"));
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
}

// Another program holds the index: git refuses the restore after the copies
// were made, and the answer says where they are.
TEST_F(DiscardRequests, AFailedRestoreNamesTheBackup) {
    write_file(repo / "a.txt", "mío\n");
    std::string token = preview({"a.txt"});
    // Git creates this file exclusively before it writes the index, so finding it there makes the
    // restore fail. It appears only after the preview has its token.
    write_file(repo / ".git/index.lock", "");
    auto r = discard({"a.txt"}, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lumvane::core::ErrorCode::RepoBusy);
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(env.dir / "data/backups")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(backups[0] / "a.txt"), "mío\n");
    // A missing detail becomes an empty string, so the search below fails as an expectation
    // instead of throwing.
    const std::string detail = r.error().detail.value_or("");
    EXPECT_NE(detail.find("Copia de seguridad: " + backups[0].string()), std::string::npos)
        << detail;
}

// The engine shuts down while git puts the files back: one is back already,
// the next waits in its filter. The answer says that changes were discarded
// and where their copies are, never a mere "cancelled".
TEST_F(DiscardRequests, AStopAfterTheFirstFilesNamesTheBackup) {
    // No filter named lento is configured yet, and git passes content through unchanged for an
    // undefined one, so this commit cannot block.
    commit_files(repo, {{".gitattributes", "*.lento filter=lento\n"}, {"b.lento", "b\n"}}, "dos");
    write_file(repo / "a.txt", "mío\n");
    write_file(repo / "b.lento", "mío también\n");
    const json paths = {"a.txt", "b.lento"};
    const std::string token = preview(paths);
    const fs::path held = env.dir / "en-el-filtro", go = env.dir / "seguir";
    // Opening a FIFO for reading blocks until a writer opens it, and no one here does, so the
    // filter stays stuck until it is stopped.
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    // In the script $0 is the marker file and $1 the FIFO: it creates the marker, then waits. Git
    // checks out in index order, so a.txt is already back when b.lento reaches the filter.
    git_ok(repo, {"config", "filter.lento.smudge",
                  "sh -c ': > \"$0\"; read x < \"$1\"; cat' '" + held.string() + "' '" +
                      go.string() + "'"});
    std::optional<lumvane::host::Result<json>> answer;
    std::thread discarding([&] { answer = discard(paths, token); });
    // Kept in a variable and asserted only after the join: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable terminates the whole test program. The join also
    // makes it valid to read the answer.
    const bool waiting = eventually([&] { return fs::exists(held); }, std::chrono::seconds(60));
    env.agent->stop_all();
    discarding.join();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(env.dir / "data/backups")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(outcome(*answer),
              "GIT_FAILED El descarte se ha interrumpido cuando ya había descartado cambios. "
              "Están en la copia de seguridad «" +
                  backups[0].string() + "».");
    EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
    EXPECT_EQ(read_file(backups[0] / "a.txt"), "mío\n");
    EXPECT_EQ(read_file(backups[0] / "b.lento"), "mío también\n");
}

TEST_F(DiscardRequests, NothingCopiedMeansNoBackupPath) {
    fs::remove(repo / "b.txt");
    auto r = discard({"b.txt"}, preview({"b.txt"}));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_TRUE((*r)["backupPath"].is_null());
    EXPECT_EQ(read_file(repo / "b.txt"), "b\n");
}

TEST_F(DiscardRequests, ABlockedPreviewIsRefusedWithItsReason) {
    EXPECT_EQ(outcome(discard({"a.txt"}, preview({"a.txt"}))),
              "INVALID_PARAMS Los archivos indicados no tienen cambios.");
    EXPECT_FALSE(fs::exists(env.dir / "data/backups"));
}

// What lies behind a link to a folder is not the repository's: the preview
// and the discard refuse a path through one, as git does, and copy nothing.
TEST_F(DiscardRequests, APathThroughALinkToAFolderIsRefused) {
    lumvane::testing::TempDir outside;
    write_file(outside / "secreto.txt", "de fuera\n");
    write_file(repo / "sub/dentro.txt", "dentro\n");
    fs::create_symlink(outside.path(), repo / "out");
    // This link leads to a folder inside the repository, and a path through it is refused all the
    // same.
    fs::create_symlink("sub", repo / "atajo");
    write_file(repo / "a.txt", "mío\n");
    // Each pair is the path as sent and the link the refusal must name. The second shows that "./"
    // and "//" do not hide the link, while the message still quotes the path as it was written.
    const std::pair<std::string, std::string> cases[] = {
        {"out/secreto.txt", "out"},
        {"./out//secreto.txt", "out"},
        {"atajo/dentro.txt", "atajo"},
    };
    for (const auto& [path, link] : cases) {
        // The edit to a.txt could be discarded on its own, but one refused path refuses the whole
        // request.
        const json paths = {"a.txt", path};
        const std::string refusal = "INVALID_PARAMS No se puede descartar «" + path + "»: «" +
                                    link + "» es un enlace a otra carpeta.";
        EXPECT_EQ(outcome(env.call("preview.discard", {{"repositoryId", id}, {"paths", paths}})),
                  refusal);
        // The token is made up, yet the answer is about the link and not a stale preview, so paths
        // are checked before the token.
        EXPECT_EQ(outcome(discard(paths, "cualquiera")), refusal);
        EXPECT_EQ(read_file(repo / "a.txt"), "mío\n") << path;
    }
    EXPECT_EQ(read_file(outside / "secreto.txt"), "de fuera\n");
    EXPECT_FALSE(fs::exists(env.dir / "data/backups"));
}

TEST_F(DiscardRequests, AFileAtARenamedFilesFormerNameIsBackedUpBeforeTheRestore) {
    git_ok(repo, {"mv", "a.txt", "renombrado.txt"});
    // Undoing the rename puts a.txt back from HEAD, which would overwrite this new file although
    // the request names only renombrado.txt. It therefore has to be copied first.
    write_file(repo / "a.txt", "escrito después del cambio de nombre\n");
    auto r = discard({"renombrado.txt"}, preview({"renombrado.txt"}));
    ASSERT_TRUE(r) << r.error().debug();
    fs::path backup = (*r)["backupPath"].get<std::string>();
    EXPECT_EQ(read_file(backup / "a.txt"), "escrito después del cambio de nombre\n");
    EXPECT_EQ(read_file(backup / "renombrado.txt"), "a\n");
    EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
    EXPECT_FALSE(fs::exists(repo / "renombrado.txt"));
}

// File names are names, never patterns: "*" must not reach a neighbour.
TEST_F(DiscardRequests, AStarInAFileNameTouchesOnlyThatFile) {
    // Read as a pattern, this name would also match ab and a.txt.
    write_file(repo / "a*", "nuevo\n");
    write_file(repo / "ab", "de al lado\n");
    write_file(repo / "a.txt", "cambiado\n");
    EXPECT_EQ(outcome(discard({"a*"}, preview({"a*"}))), "ok");
    EXPECT_FALSE(fs::exists(repo / "a*"));
    EXPECT_EQ(read_file(repo / "ab"), "de al lado\n");
    EXPECT_EQ(read_file(repo / "a.txt"), "cambiado\n");
}

// The same danger on the restoring side: taken as a pattern, "a*" would also bring back the
// committed ab and lose its edit.
TEST_F(DiscardRequests, RestoringADeletedStarFileKeepsItsNeighboursEdits) {
    commit_files(repo, {{"a*", "estrella\n"}, {"ab", "vecino\n"}}, "dos");
    fs::remove(repo / "a*");
    write_file(repo / "ab", "vecino editado\n");
    EXPECT_EQ(outcome(discard({"a*"}, preview({"a*"}))), "ok");
    EXPECT_EQ(read_file(repo / "a*"), "estrella\n");
    EXPECT_EQ(read_file(repo / "ab"), "vecino editado\n");
}

// Restoring the deleted file would make git clear the folder now in its place.
TEST_F(DiscardRequests, AFolderWhereADeletedFileWasIsRefusedBeforeAnyCopy) {
    fs::remove(repo / "b.txt");
    write_file(repo / "b.txt/notas.txt", "mías\n");
    write_file(repo / "a.txt", "mío\n");
    const json paths = {"a.txt", "b.txt"};
    // The edited a.txt is in the same request and must stay as it is, with no backup made, so the
    // folder is noticed before any work starts.
    EXPECT_EQ(outcome(discard(paths, preview(paths))),
              "INVALID_PARAMS No se puede restaurar «b.txt»: ahora hay una carpeta con archivos "
              "en su lugar. Muévela o elimínala antes.");
    EXPECT_EQ(read_file(repo / "b.txt/notas.txt"), "mías\n");
    EXPECT_EQ(read_file(repo / "a.txt"), "mío\n");
    EXPECT_FALSE(fs::exists(env.dir / "data/backups"));
}

// The staged version that differs from both HEAD and the working file is kept
// beside the working copy, and a link is kept as a link, never its target.
TEST_F(DiscardRequests, TheBackupKeepsStagedVersionsAndLinksAsLinks) {
    lumvane::testing::TempDir outside;
    write_file(outside / "secreto.txt", "de fuera\n");
    // a.txt ends up with three versions: "a\n" in HEAD, "A\n" staged and "B\n" in the working
    // tree. The staged one exists nowhere else once the index is reset, hence its separate copy.
    // n.txt does the same without a version in HEAD.
    write_file(repo / "a.txt", "A\n");
    git_ok(repo, {"add", "a.txt"});
    write_file(repo / "a.txt", "B\n");
    write_file(repo / "n.txt", "A nuevo\n");
    git_ok(repo, {"add", "n.txt"});
    write_file(repo / "n.txt", "B nuevo\n");
    fs::create_symlink(outside / "secreto.txt", repo / "secretlink");
    const json paths = {"a.txt", "n.txt", "secretlink"};
    auto r = discard(paths, preview(paths));
    ASSERT_TRUE(r) << r.error().debug();
    fs::path backup = (*r)["backupPath"].get<std::string>();
    EXPECT_EQ(read_file(backup / "a.txt"), "B\n");
    EXPECT_EQ(read_file(backup / "versiones preparadas/a.txt"), "A\n");
    EXPECT_EQ(read_file(backup / "n.txt"), "B nuevo\n");
    EXPECT_EQ(read_file(backup / "versiones preparadas/n.txt"), "A nuevo\n");
    EXPECT_EQ(fs::read_symlink(backup / "secretlink"), outside / "secreto.txt");
    // An empty status also shows that the index was reset and that n.txt and the link are gone.
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
}
