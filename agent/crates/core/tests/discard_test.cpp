/*
 * Tests discarding changes on real temporary folders and repositories: backup::save copies files
 * aside, discard::plan works out what to restore and remove, and discard::apply does it. The
 * DiscardApply fixture commits the same four files for each of its tests, and its apply helper
 * makes a plan and carries it out, so a refusal from either step comes back in one Result. Several
 * tests check refusals, where the content on disk must stay as it was.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/backup.h"
#include "core/discard.h"
#include "support/merge_fixture.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane_core;
using namespace lumvane::testing;
using lumvane::testing::opened_repo;
namespace fs = std::filesystem;

TEST(Backup, CopiesRegularFilesIntoAFreshFolderEachTime) {
    TempDir dir;
    write_file(dir / "repo/a.txt", "a\n");
    write_file(dir / "repo/deep/b.txt", "b\n");
    fs::create_symlink("a.txt", dir / "repo/link");
    fs::create_directories(dir / "repo/folder");
    // Mixes regular files, a link, a folder and a name that does not exist: the last two must not
    // make the whole save fail.
    const std::vector<std::string> paths = {"a.txt", "deep/b.txt", "link", "folder", "gone.txt"};

    auto first = backup::save(dir / "backups", "repo", 1700000000123, dir / "repo", paths);
    ASSERT_TRUE(first) << first.error().debug();
    // Two levels are checked: the Result tells whether save failed, the optional inside it whether
    // a folder was made.
    ASSERT_TRUE(*first);
    EXPECT_EQ(**first, dir / "backups/repo-1700000000123");
    EXPECT_EQ(read_file(**first / "deep/b.txt"), "b\n");
    // The link is saved as a plain file with its target's content, so the copy does not depend on
    // the original staying there.
    EXPECT_FALSE(fs::is_symlink(**first / "link"));
    EXPECT_EQ(read_file(**first / "link"), "a\n");
    EXPECT_FALSE(fs::exists(**first / "folder"));

    // The same millisecond again (a quick second discard, or another
    // repository with the same name) gets a folder of its own.
    write_file(dir / "repo/a.txt", "a2\n");
    auto second = backup::save(dir / "backups", "repo", 1700000000123, dir / "repo", {"a.txt"});
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, dir / "backups/repo-1700000000123-2");
    // The first copy must still hold the old content: a save with the same stamp may not write
    // into the earlier folder.
    EXPECT_EQ(read_file(**first / "a.txt"), "a\n");
    EXPECT_EQ(read_file(**second / "a.txt"), "a2\n");
    auto third = backup::save(dir / "backups", "repo", 1700000000123, dir / "repo", {"a.txt"});
    EXPECT_EQ(**third, dir / "backups/repo-1700000000123-3");
}

TEST(Backup, NothingToCopyMakesNoFolder) {
    TempDir dir;
    fs::create_directories(dir / "repo/folder");
    // Having nothing to copy is a success with an empty optional, and not even the parent
    // "backups" folder may appear.
    auto r = backup::save(dir / "backups", "repo", 5, dir / "repo", {"folder", "gone.txt"});
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

class DiscardApply : public ::testing::Test {
  protected:
    void SetUp() override {
        init_repo(dir.path());
        commit_files(
            dir.path(),
            {{"mod.txt", "m\n"}, {"del.txt", "d\n"}, {"old.txt", "o\n"}, {"sub/f.txt", "f\n"}},
            "uno");
    }
    Result<Unit> apply(const std::vector<std::string>& paths) {
        auto repo = opened_repo(dir.path());
        auto plan = discard::plan(repo, paths);
        // A refused plan stops here, so nothing on disk has been changed by discard::apply.
        if (!plan) return std::move(plan).error();
        return discard::apply(repo, *plan);
    }
    // With -uall git names each file in a new folder instead of the folder alone, so the expected
    // text can name exact files.
    std::string state() { return git_ok(dir.path(), {"status", "--porcelain", "-uall"}); }
    TempDir dir;
};

TEST_F(DiscardApply, RestoresTrackedFilesAndDeletesNewOnes) {
    write_file(dir / "mod.txt", "cambiado\n");
    fs::remove(dir / "del.txt");
    write_file(dir / "keep/sibling.txt", "s\n");
    write_file(dir / "keep/nested/deep/new.txt", "n\n");
    // Staged but absent from the commit, so there is no older content to go back to and discarding
    // means deleting it.
    write_file(dir / "added.txt", "a\n");
    git_ok(dir.path(), {"add", "added.txt"});
    // Choosing only the new name of a staged rename must both remove that file and bring back
    // old.txt, which is not in the list below.
    git_ok(dir.path(), {"mv", "old.txt", "renamed.txt"});

    // The last path has no change at all; it must be passed over, not refused.
    ASSERT_TRUE(apply({"mod.txt", "del.txt", "keep/nested/deep/new.txt", "added.txt", "renamed.txt",
                       "unchanged-or-missing.txt"}));
    EXPECT_EQ(read_file(dir / "mod.txt"), "m\n");
    EXPECT_EQ(read_file(dir / "del.txt"), "d\n");
    EXPECT_EQ(read_file(dir / "old.txt"), "o\n");
    EXPECT_FALSE(fs::exists(dir / "renamed.txt"));
    EXPECT_FALSE(fs::exists(dir / "added.txt"));
    // Emptied folders go, up to the first one that still holds something.
    EXPECT_FALSE(fs::exists(dir / "keep/nested"));
    EXPECT_TRUE(fs::exists(dir / "keep/sibling.txt"));
    // A single line left shows that the index is clean too: neither the added file nor the rename
    // is still staged.
    EXPECT_EQ(state(), "?? keep/sibling.txt\n");
}

TEST_F(DiscardApply, ARestoredFormerNameCountsAsTouched) {
    git_ok(dir.path(), {"mv", "old.txt", "renamed.txt"});
    // After the rename the old name is free, and this new file takes it. Restoring old.txt would
    // replace its content although nobody chose it.
    write_file(dir / "old.txt", "otro archivo con el nombre viejo\n");
    write_file(dir / "mod.txt", "cambiado\n");
    auto plan = discard::plan(opened_repo(dir.path()), {"renamed.txt", "mod.txt"});
    ASSERT_TRUE(plan);
    // The rename is split in two: its former name is restored and its new name removed.
    EXPECT_EQ(plan->restore, (std::vector<std::string>{"old.txt", "mod.txt"}));
    EXPECT_EQ(plan->remove, std::vector<std::string>{"renamed.txt"});
    // touched gives the chosen paths in their order and then the former name, without repeating
    // mod.txt.
    EXPECT_EQ(plan->touched({"renamed.txt", "mod.txt"}),
              (std::vector<std::string>{"renamed.txt", "mod.txt", "old.txt"}));
}

TEST_F(DiscardApply, ANewLinkIsRemovedNotItsTarget) {
    TempDir elsewhere;
    write_file(elsewhere / "outside.txt", "fuera\n");
    fs::create_symlink(elsewhere / "outside.txt", dir / "link");
    ASSERT_TRUE(apply({"link"}));
    // is_symlink looks at the link itself; exists would follow it and so could not tell a removed
    // link from a removed target.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(elsewhere / "outside.txt"), "fuera\n");
}

TEST_F(DiscardApply, AnUntrackedFolderNamedWholeIsLeftAlone) {
    write_file(dir / "carpeta/x.txt", "x\n");
    // The call succeeds but removes nothing: the name of a folder does not stand for the files in
    // it.
    ASSERT_TRUE(apply({"carpeta"}));
    EXPECT_TRUE(fs::exists(dir / "carpeta/x.txt"));
}

// Git would clear whatever stands where a restored file goes; that content
// was never chosen, so the restore is refused and everything stays.
TEST_F(DiscardApply, ARestoreWhosePlaceIsTakenIsRefused) {
    // arrange puts the obstacle in place, paths is the selection to discard, and kept is a file
    // whose content must survive the refusal.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> paths;
        std::string message;
        fs::path kept;
    };
    const Case cases[] = {
        {"a folder with notes where a deleted file was",
         [&] {
             fs::remove(dir / "del.txt");
             write_file(dir / "del.txt/notas.txt", "mías\n");
         },
         {"del.txt"},
         "No se puede restaurar «del.txt»: ahora hay una carpeta con archivos en su lugar. "
         "Muévela o elimínala antes.",
         "del.txt/notas.txt"},
        {"a file where the folder of a deleted file was",
         [&] {
             fs::remove_all(dir / "sub");
             write_file(dir / "sub", "no es una carpeta\n");
         },
         {"sub/f.txt"},
         "No se puede restaurar «sub/f.txt»: «sub» ocupa el lugar de su carpeta. Muévelo o "
         "elimínalo antes.",
         "sub"},
        {"a folder at the former name of a staged rename",
         [&] {
             // Here the message names old.txt although nuevo.txt was chosen, because the former
             // name is where the restore would write.
             git_ok(dir.path(), {"mv", "old.txt", "nuevo.txt"});
             write_file(dir / "old.txt/dentro.txt", "mío\n");
         },
         {"nuevo.txt"},
         "No se puede restaurar «old.txt»: ahora hay una carpeta con archivos en su lugar. "
         "Muévela o elimínala antes.",
         "old.txt/dentro.txt"},
    };
    for (const auto& c : cases) {
        // The cases share one repository. reset brings back tracked files and the index, and clean
        // removes what is untracked or ignored, so no obstacle is carried over to the next case.
        git_ok(dir.path(), {"reset", "-q", "--hard"});
        git_ok(dir.path(), {"clean", "-q", "-fdx"});
        c.arrange();
        const std::string before = read_file(dir / c.kept);
        auto r = apply(c.paths);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
        EXPECT_EQ(read_file(dir / c.kept), before) << c.what;
    }
}

TEST_F(DiscardApply, AnEmptyFolderInTheWayHoldsNothingToLose) {
    fs::remove(dir / "del.txt");
    // Folders alone, even nested ones, hold no content, so the restore may take their place.
    fs::create_directories(dir / "del.txt/vacía");
    ASSERT_TRUE(apply({"del.txt"}));
    EXPECT_EQ(read_file(dir / "del.txt"), "d\n");
}

TEST(DiscardConflicted, RefusesBeforeTouchingAnything) {
    TempDir dir;
    lumvane_core::testing::stopped_merge(dir.path());
    write_file(dir / "b.txt", "editado\n");
    // b.txt comes first and has no conflict, yet the conflict in a.txt must refuse the whole
    // selection, so that it is not discarded by halves.
    auto r = discard::plan(opened_repo(dir.path()), {"b.txt", "a.txt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(r.error().message, "«a.txt» tiene conflictos; resuélvelo desde Conflictos.");
    EXPECT_EQ(read_file(dir / "b.txt"), "editado\n");
}
