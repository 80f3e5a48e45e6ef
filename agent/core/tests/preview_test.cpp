/*
 * Checks the previews that describe a Git operation before it runs: merge, pull, push, branch
 * deletion and discarding changes. Most tests build a real repository in a TempDir, open it, ask
 * for a preview and compare counts, risk, warnings, texts and token. Two outcomes are kept apart:
 * an error when no preview can be made, and a preview with can_proceed false when the operation
 * can be described but not run. The token ties a preview to the state it was made from. Several
 * tests change the repository and ask again through the same Repo, so the order of their steps
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/preview.h"
#include "support/merge_fixture.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::core::testing::diverged_with_conflict;
using lumvane::testing::opened_repo;
namespace fs = std::filesystem;

namespace {

// Gives the full commit id of a revision, to rebuild an expected token from the ids that the
// preview hashes.
std::string rev(const fs::path& dir, const std::string& r) {
    return git_line(dir, {"rev-parse", r});
}

// A clone of "origin" with one shared commit, on main tracking origin/main.
fs::path cloned(const TempDir& dir) {
    init_repo(dir / "origin");
    commit_files(dir / "origin", {{"a.txt", "a\n"}}, "base");
    git_ok(dir.path(), {"clone", "-q", (dir / "origin").string(), "clone"});
    fs::path c = dir / "clone";
    // A clone does not take over the local config of its origin, so the identity that commits need
    // is set here.
    git_ok(c, {"config", "user.name", "Ana Prueba"});
    git_ok(c, {"config", "user.email", "ana@example.com"});
    return c;
}

}  // namespace

TEST(PreviewToken, HashesEachTextWithItsSeparator) {
    // With no texts the hash stays at its starting value, the 64-bit FNV offset basis, printed as
    // 16 lowercase hex digits.
    EXPECT_EQ(preview::fnv({}), "cbf29ce484222325");
    EXPECT_EQ(preview::fnv({"a"}), "089be907b544fdc9");
    // An empty text still counts: its separator alone moves the hash away from the one for {"a"}.
    EXPECT_EQ(preview::fnv({"a", ""}), "e5eace19043b52a2");
    // Both lists join to "abc"; the separator after each text is what keeps their tokens apart.
    EXPECT_NE(preview::fnv({"ab", "c"}), preview::fnv({"a", "bc"}));
}

TEST(PreviewVerify, StaleThenBlocked) {
    Preview p = Preview::create("merge", "t");
    p.token = "abc";
    // The preview may still proceed at this point, so the differing token alone causes the error.
    EXPECT_EQ(preview::verify("abd", p).error().code, ErrorCode::StalePreview);
    EXPECT_EQ(preview::verify("abd", p).error().message,
              "El repositorio ha cambiado desde la previsualización. Revisa de nuevo la "
              "operación.");
    EXPECT_TRUE(preview::verify("abc", p));
    p.can_proceed = false;
    // Blocked but without warnings, so verify falls back to a general message.
    EXPECT_EQ(preview::verify("abc", p).error().message, "La operación no se puede realizar.");
    // Once there are warnings, the first becomes the error text, so the order of the block calls
    // decides what the user reads: "primero" hides "segundo".
    p.block("primero");
    p.block("segundo");
    EXPECT_EQ(preview::verify("abc", p).error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(preview::verify("abc", p).error().message, "primero");
}

TEST(PreviewRecord, JsonAndCaps) {
    Preview p = Preview::create("discard", "Vas a descartar cambios");
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back("f" + std::to_string(i));
    p.set_files(many);
    // file_count keeps the real total while the list is capped at 200, so 50 of the 250 names are
    // counted but not listed.
    EXPECT_EQ(p.file_count, 250u);
    EXPECT_EQ(p.files.size(), 200u);
    // Shortening the list by hand keeps the expected JSON small and leaves fileCount at 250, since
    // the count is a field of its own.
    p.files.resize(1);
    // An unset conflicts is written as null, which a reader can tell from an empty list.
    p.conflicts.reset();
    EXPECT_EQ(
        json(p).dump(),
        R"({"canProceed":true,"commitCount":0,"commits":[],"conflicts":null,"dataLoss":false,"fastForward":false,"fileCount":250,"files":["f0"],"operation":"discard","risk":"low","summary":"","title":"Vas a descartar cambios","token":"","warnings":[]})");
}

TEST(MergePreview, SourceAlreadyContained) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "1\n"}}, "uno");
    // old stays on "uno" while main moves on to "dos", so main already contains it.
    git_ok(dir.path(), {"branch", "old"});
    commit_files(dir.path(), {{"a.txt", "2\n"}}, "dos");
    auto p = preview::merge(opened_repo(dir.path()), "old");
    ASSERT_TRUE(p) << p.error().debug();
    // Having nothing to merge blocks the operation without a warning; the summary gives the
    // reason.
    EXPECT_FALSE(p->can_proceed);
    EXPECT_EQ(json(p->risk), "none");
    EXPECT_TRUE(p->warnings.empty());
    EXPECT_EQ(p->commit_count, 0u);
    EXPECT_EQ(p->title, "Vas a fusionar old en main");
    EXPECT_EQ(p->summary, "main ya incluye todos los cambios de old. No hay nada que fusionar.");
    // The token covers both ends of the merge, so a new commit on main or on the source makes an
    // earlier preview stale.
    EXPECT_EQ(p->token, preview::fnv({"merge", rev(dir.path(), "HEAD"), rev(dir.path(), "old")}));
}

TEST(MergePreview, FastForward) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "1\n"}}, "uno");
    git_ok(dir.path(), {"checkout", "-q", "-b", "ahead"});
    commit_files(dir.path(), {{"a.txt", "2\n"}, {"b.txt", "b\n"}}, "dos");
    // main has no commit of its own after the branch point, which is what makes a fast-forward
    // possible.
    git_ok(dir.path(), {"checkout", "-q", "main"});
    auto p = preview::merge(opened_repo(dir.path()), "ahead");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->fast_forward);
    EXPECT_TRUE(p->can_proceed);
    // A set but empty list means that conflicts are ruled out; an unset one means that they are
    // unknown.
    EXPECT_EQ(p->conflicts, std::vector<std::string>{});
    EXPECT_EQ(json(p->risk), "low");
    EXPECT_EQ(p->commit_count, 1u);
    ASSERT_EQ(p->commits.size(), 1u);
    EXPECT_EQ(p->commits[0].subject, "dos");
    EXPECT_EQ(p->files, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(p->summary,
              "Se incorporarán 1 commit(s) y cambiarán 2 archivo(s). Avance directo "
              "(fast-forward): sin conflictos posibles.");
}

TEST(MergePreview, PredictsConflictsOrSaysItCannot) {
    TempDir dir;
    diverged_with_conflict(dir.path());
    auto repo = opened_repo(dir.path());
    auto p = preview::merge(repo, "feature");
    ASSERT_TRUE(p) << p.error().debug();
    EXPECT_FALSE(p->fast_forward);
    // The source changes two files but just a.txt collides. That raises the risk to medium without
    // blocking, because conflicts can be resolved by hand.
    EXPECT_EQ(p->conflicts, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(json(p->risk), "medium");
    EXPECT_EQ(p->summary,
              "Se incorporarán 1 commit(s) y cambiarán 2 archivo(s). Habrá 1 conflicto(s) que "
              "tendrás que resolver a mano.");
    EXPECT_TRUE(p->can_proceed);

    // Overwriting the version on the opened Repo imitates an older Git on the same history, so any
    // difference from the first preview comes from the version alone.
    repo.git.version = "2.37.9";
    auto old = preview::merge(repo, "feature");
    ASSERT_TRUE(old);
    // Unset rather than empty: without a prediction the preview must not claim that there are no
    // conflicts. It warns instead, the risk falls from medium to low, and the summary announces a
    // merge commit in place of the conflict count.
    EXPECT_FALSE(old->conflicts);
    ASSERT_FALSE(old->warnings.empty());
    EXPECT_EQ(old->warnings[0],
              "Tu versión de Git no permite anticipar conflictos. Actualiza Git para obtener esta "
              "información.");
    EXPECT_EQ(json(old->risk), "low");
    EXPECT_TRUE(old->can_proceed);
    EXPECT_EQ(old->summary,
              "Se incorporarán 1 commit(s) y cambiarán 2 archivo(s). Se creará un commit de "
              "fusión.");
}

TEST(MergePreview, PredictedConflictsKeepNamesAsTheyAre) {
    TempDir dir;
    init_repo(dir.path());
    // By default Git quotes and escapes names like these in its line output, so taking them from
    // there unchanged would show other names. The list is in byte order ("c", "t", then 0xC3, the
    // first byte of "ñ"), because the comparisons below depend on order too.
    const std::vector<std::string> names = {"con \"comillas\".txt", "tab\tx.txt", "ñandú.txt"};
    // Gives each name the same content, so all three commits touch all the files and every file
    // ends up in conflict.
    auto all = [&](const std::string& content) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& n : names) files.emplace_back(n, content);
        return files;
    };
    commit_files(dir.path(), all("base\n"), "base");
    git_ok(dir.path(), {"checkout", "-q", "-b", "feature"});
    commit_files(dir.path(), all("feature\n"), "feature");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    commit_files(dir.path(), all("main\n"), "main");
    auto p = preview::merge(opened_repo(dir.path()), "feature");
    ASSERT_TRUE(p) << p.error().debug();
    EXPECT_EQ(p->conflicts, names);
    EXPECT_EQ(p->files, names);
}

TEST(MergePreview, UncommittedWorkAndOperationsInProgressBlock) {
    TempDir dir;
    diverged_with_conflict(dir.path());
    auto repo = opened_repo(dir.path());
    // The source brings its own new.txt and changes a.txt, so the untracked file and the edited
    // one both stand in the way: 2 files.
    write_file(dir / "new.txt", "mío\n");
    write_file(dir / "a.txt", "editado\n");
    auto p = preview::merge(repo, "feature");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->can_proceed);
    EXPECT_EQ(p->warnings.back(),
              "Tienes cambios sin guardar en 2 archivo(s) que la fusión modificaría (p. ej. "
              "«a.txt»). Haz commit o descártalos antes.");

    // Both changes are undone first, so that the operation in progress is the one reason left to
    // block.
    git_ok(dir.path(), {"checkout", "-q", "--", "a.txt"});
    fs::remove(dir / "new.txt");
    // An empty directory with this name is enough to look like a rebase under way.
    fs::create_directories(dir / ".git/rebase-merge");
    auto busy = preview::merge(repo, "feature");
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->can_proceed);
    EXPECT_EQ(busy->warnings.front(),
              "Hay otra operación en curso (fusión o rebase). Termínala o cancélala primero.");
    // A block does not cut the preview short: commits and files are still counted.
    EXPECT_EQ(busy->commit_count, 1u);
    EXPECT_EQ(busy->file_count, 2u);
}

// git's merge replaces an ignored file silently; the preview stops it instead.
TEST(MergePreview, AnIgnoredFileWhereTheMergeWritesBlocks) {
    TempDir dir;
    diverged_with_conflict(dir.path());
    // Ignoring through info/exclude adds no .gitignore to the working tree. a.txt is left
    // untouched, so new.txt is the one file counted.
    write_file(dir / ".git/info/exclude", "new.txt\n");
    write_file(dir / "new.txt", "mío, e ignorado\n");
    auto p = preview::merge(opened_repo(dir.path()), "feature");
    ASSERT_TRUE(p) << p.error().debug();
    EXPECT_FALSE(p->can_proceed);
    EXPECT_EQ(p->warnings.back(),
              "Tienes cambios sin guardar en 1 archivo(s) que la fusión modificaría (p. ej. "
              "«new.txt»). Haz commit o descártalos antes.");
}

TEST(MergePreview, RefusesAnUnbornBranchAndUnknownSources) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "1\n"}}, "uno");
    // HEAD now names a branch without commits while main still exists, so the refusal to merge
    // main comes from the current side and not from the source.
    git_ok(dir.path(), {"checkout", "-q", "--orphan", "nueva"});
    auto repo = opened_repo(dir.path());
    EXPECT_EQ(preview::merge(repo, "main").error().message,
              "Haz el primer commit antes de fusionar.");
    // An unknown source is reported even on the unborn branch, so the source is looked up before
    // the current branch is judged.
    EXPECT_EQ(preview::merge(repo, "nope").error().message, "No existe «nope».");
}

TEST(PullPreview, AgainstTheUpstream) {
    TempDir dir;
    fs::path c = cloned(dir);
    auto repo = opened_repo(c);
    // Clone and origin are on the same commit: there is an upstream but nothing to bring in, which
    // gives a blocked preview and not an error.
    auto nothing = preview::pull(repo);
    ASSERT_TRUE(nothing) << nothing.error().debug();
    EXPECT_EQ(nothing->operation, "pull");
    EXPECT_EQ(nothing->title, "Vas a descargar e integrar los cambios de origin/main");
    EXPECT_EQ(nothing->summary, "Ya tienes todos los cambios del remoto.");
    EXPECT_FALSE(nothing->can_proceed);

    commit_files(dir / "origin", {{"b.txt", "b\n"}}, "remoto");
    // The preview is built against origin/main as the clone knows it, so the remote commit has to
    // be fetched before it can count.
    git_ok(c, {"fetch", "-q"});
    auto incoming = preview::pull(repo);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->commit_count, 1u);
    EXPECT_TRUE(incoming->fast_forward);
    // The pull token wraps the token of merging origin/main, so whatever makes that merge stale
    // makes the pull stale too.
    EXPECT_EQ(incoming->token, preview::fnv({"pull", preview::merge(repo, "origin/main")->token}));

    // A branch started from the local HEAD gets no upstream, and without one there is nothing to
    // compare with: an error, not a blocked preview.
    git_ok(c, {"checkout", "-q", "-b", "sola"});
    auto none = preview::pull(repo);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NoUpstream);
    EXPECT_EQ(none.error().message, "La rama actual no está vinculada a una rama remota.");
}

TEST(PushPreview, FirstPublicationAheadBehindAndNothing) {
    TempDir dir;
    fs::path c = cloned(dir);
    auto repo = opened_repo(c);
    auto nothing = preview::push(repo);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->can_proceed);
    EXPECT_EQ(nothing->summary, "No hay commits nuevos que subir.");
    EXPECT_TRUE(nothing->warnings.empty());
    // A push preview says nothing about conflicts, so the list stays unset.
    EXPECT_FALSE(nothing->conflicts);

    // One commit in the clone and two in origin make the branch diverge. The two missing ones
    // block the push, yet the summary still counts the one that would go up.
    commit_files(c, {{"l.txt", "l\n"}}, "local");
    commit_files(dir / "origin", {{"r1.txt", "1\n"}}, "r1");
    commit_files(dir / "origin", {{"r2.txt", "2\n"}}, "r2");
    git_ok(c, {"fetch", "-q"});
    auto diverged = preview::push(repo);
    ASSERT_TRUE(diverged);
    EXPECT_FALSE(diverged->can_proceed);
    EXPECT_EQ(diverged->warnings,
              std::vector<std::string>{
                  "El remoto tiene 2 commit(s) que no tienes. Descárgalos (Pull) antes de subir."});
    EXPECT_EQ(diverged->summary, "Se subirán 1 commit(s) a origin/main.");
    EXPECT_EQ(diverged->token, preview::fnv({"push", "main", rev(c, "HEAD")}));

    git_ok(c, {"checkout", "-q", "-b", "nueva"});
    // Each round writes different content, since a plain git commit refuses to run without
    // changes.
    for (int i = 0; i < 3; ++i) commit_files(c, {{"n.txt", std::to_string(i)}}, "n");
    auto first = preview::push(repo);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->can_proceed);
    EXPECT_EQ(first->commit_count, 4u);  // "local" was never pushed either
    EXPECT_EQ(first->commits.size(), 4u);
    EXPECT_EQ(first->summary,
              "La rama nueva se publicará por primera vez en el remoto con 4 commit(s) "
              "nuevo(s).");

    // The last two states are errors instead of blocked previews: a detached HEAD has no branch to
    // push, and the orphan branch has no commit.
    git_ok(c, {"checkout", "-q", "--detach"});
    EXPECT_EQ(preview::push(repo).error().message, "No estás en ninguna rama (HEAD separado).");
    git_ok(c, {"checkout", "-q", "--orphan", "vacia"});
    EXPECT_EQ(preview::push(repo).error().message, "No hay commits que subir.");
}

TEST(BranchDeletePreview, MergedUnmergedPushedAndCurrent) {
    TempDir dir;
    fs::path c = cloned(dir);
    auto repo = opened_repo(c);
    git_ok(c, {"branch", "merged"});
    git_ok(c, {"checkout", "-q", "-b", "solo"});
    for (int i = 0; i < 5; ++i) commit_files(c, {{"s.txt", std::to_string(i)}}, "s");
    // Starting from main keeps the five commits of solo out of this branch.
    git_ok(c, {"checkout", "-q", "-b", "pushed", "main"});
    commit_files(c, {{"p.txt", "p\n"}}, "p");
    // The push makes the commit reachable from origin/pushed as well, which is why deleting the
    // local branch is low risk below.
    git_ok(c, {"push", "-q", "-u", "origin", "pushed"});
    git_ok(c, {"checkout", "-q", "main"});

    auto merged = preview::branch_delete(repo, "merged");
    ASSERT_TRUE(merged);
    EXPECT_EQ(json(merged->risk), "low");
    EXPECT_FALSE(merged->data_loss);
    EXPECT_EQ(merged->summary,
              "Todos los commits de merged ya están incluidos en otra rama. No se perderá "
              "trabajo.");

    auto solo = preview::branch_delete(repo, "solo");
    ASSERT_TRUE(solo);
    EXPECT_EQ(json(solo->risk), "high");
    EXPECT_TRUE(solo->data_loss);
    // These commits are reachable from solo alone, so deleting it would lose all five; hence the
    // high risk and data_loss.
    EXPECT_EQ(solo->commit_count, 5u);
    EXPECT_EQ(solo->commits.size(), 5u);
    EXPECT_EQ(solo->summary,
              "solo tiene 5 commit(s) que no están en ninguna otra rama. Si la eliminas, ese "
              "trabajo dejará de ser accesible.");
    // The branch's own commit id is part of the token, so a further commit on solo makes the
    // preview stale.
    EXPECT_EQ(solo->token, preview::fnv({"branch.delete", "solo", rev(c, "solo"), "false"}));

    auto pushed = preview::branch_delete(repo, "pushed");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(json(pushed->risk), "low");

    auto current = preview::branch_delete(repo, "main");
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->can_proceed);
    EXPECT_EQ(current->warnings.front(),
              "No puedes eliminar la rama en la que estás. Cámbiate a otra primero.");
    EXPECT_EQ(preview::branch_delete(repo, "nope").error().code, ErrorCode::NotFound);
}

TEST(DiscardPreview, CountsNewFilesAndBlocksWhenNothingChanged) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}, {"same.txt", "s\n"}}, "uno");
    write_file(dir / "a.txt", "cambiado\n");
    write_file(dir / "nuevo.txt", "n\n");
    auto repo = opened_repo(dir.path());

    // same.txt is unchanged and drops out, so three paths give two files: one edited and one new,
    // which discarding deletes.
    auto p = preview::discard(repo, {"a.txt", "nuevo.txt", "same.txt"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->file_count, 2u);
    EXPECT_EQ(json(p->risk), "high");
    EXPECT_TRUE(p->data_loss);
    EXPECT_TRUE(p->can_proceed);
    EXPECT_EQ(p->summary,
              "Se perderán los cambios no guardados de 2 archivo(s) (1 archivo(s) nuevo(s) se "
              "eliminarán). Los archivos volverán a su última versión guardada.");
    EXPECT_EQ(p->warnings, std::vector<std::string>{
                               "Lumvane guardará una copia de seguridad de los archivos antes de "
                               "descartarlos."});

    // Paths without changes give a blocked preview that counts 0 files, while an empty list of
    // paths, as in the last check, is an error.
    auto none = preview::discard(repo, {"same.txt"});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->can_proceed);
    EXPECT_EQ(none->file_count, 0u);
    EXPECT_EQ(none->warnings.front(), "Los archivos indicados no tienen cambios.");
    EXPECT_EQ(none->summary,
              "Se perderán los cambios no guardados de 0 archivo(s). Los archivos volverán a su "
              "última versión guardada.");
    EXPECT_EQ(preview::discard(repo, {}).error().message, "No se ha indicado ningún archivo.");
}

TEST(DiscardPreview, BringingBackDeletedFilesWarnsOfNoLoss) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}}, "uno");
    // Sets up three kinds of change: a.txt is deleted in the working tree only, b.txt is removed
    // from the index as well, and c.txt is edited.
    std::filesystem::remove(dir / "a.txt");
    git_ok(dir.path(), {"rm", "-q", "b.txt"});
    write_file(dir / "c.txt", "cambiado\n");
    auto repo = opened_repo(dir.path());

    struct Case {
        std::vector<std::string> paths;
        std::string risk;
        bool loss;
        bool backup_note;
    };
    // A deleted file comes back from the last commit, so nothing is lost and no backup note is
    // due. One edited file in the list is enough to bring high risk, data loss and the note for
    // the whole operation.
    const Case cases[] = {
        {{"a.txt"}, "low", false, false},
        {{"a.txt", "b.txt"}, "low", false, false},
        {{"a.txt", "c.txt"}, "high", true, true},
    };
    for (const auto& c : cases) {
        auto p = preview::discard(repo, c.paths);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->can_proceed);
        EXPECT_EQ(json(p->risk), c.risk) << c.paths.size();
        EXPECT_EQ(p->data_loss, c.loss) << c.paths.size();
        EXPECT_EQ(!p->warnings.empty(), c.backup_note) << c.paths.size();
        if (!c.loss) {
            EXPECT_EQ(p->summary, "Se recuperarán " + std::to_string(c.paths.size()) +
                                      " archivo(s) eliminado(s) tal como estaban en su última "
                                      "versión guardada. No se pierde ningún cambio.");
        }
    }
}

TEST(DiscardPreview, TokenSeesFurtherEditsOfAChangedFile) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "uno");
    write_file(dir / "a.txt", "cambiado\n");
    auto repo = opened_repo(dir.path());
    std::string before = preview::discard(repo, {"a.txt"})->token;
    // Two previews of an untouched file must agree, otherwise verify would call the operation
    // stale although nothing had changed.
    EXPECT_EQ(preview::discard(repo, {"a.txt"})->token, before);
    // The porcelain text stays the same; only size and time tell.
    write_file(dir / "a.txt", "cambiado otra vez\n");
    // The file grew from 9 to 18 bytes, so the token differs even if both writes fall on the same
    // timestamp.
    EXPECT_NE(preview::discard(repo, {"a.txt"})->token, before);
}

TEST(DiscardPreview, ConflictedFilesBlock) {
    TempDir dir;
    lumvane::core::testing::stopped_merge(dir.path());
    auto p = preview::discard(opened_repo(dir.path()), {"a.txt"});
    ASSERT_TRUE(p);
    // The conflicted file is still counted, but it blocks the whole discard and the warning sends
    // the user elsewhere.
    EXPECT_FALSE(p->can_proceed);
    EXPECT_EQ(p->file_count, 1u);
    EXPECT_EQ(p->warnings.front(), "«a.txt» tiene conflictos; resuélvelo desde Conflictos.");
}
