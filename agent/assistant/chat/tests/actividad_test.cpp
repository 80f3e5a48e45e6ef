// The turn's small helpers: the token meter, the end-of-task pattern, and the
// isolation check and git helper on real repositories.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assistant/chat/actividad/contador.h"
#include "assistant/chat/actividad/fin_de_tarea.h"
#include "assistant/chat/git.h"
#include "assistant/chat/trabajo/aislamiento.h"
#include "testing/git_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

namespace ev = cc_cli::evento;
namespace fs = std::filesystem;
using engine::actividad::contador::TokenMeter;
using namespace engine::trabajo::aislamiento;

// Text counts as a quarter of a token per character, so the four of "hola" make 1.0.
TEST(TokenMeter, EstimatesDeltasAndTakesExactUsage) {
    TokenMeter m;
    m.apply(ev::TextDelta{"hola"});
    EXPECT_DOUBLE_EQ(m.estimate, 1.0);
    m.apply(ev::TextDelta{"ñandú"});  // 5 characters, 7 bytes
    // Five characters add 1.25; counting bytes would add 1.75 and give 2.75.
    EXPECT_DOUBLE_EQ(m.estimate, 2.25);
    m.apply(ev::ToolInputDelta{3});
    // Tool input uses the same quarter: 3 / 4 = 0.75 on top of 2.25.
    EXPECT_DOUBLE_EQ(m.estimate, 3.0);
    m.apply(ev::Status{});
    EXPECT_DOUBLE_EQ(m.estimate, 3.0);
    m.apply(ev::MessageUsage{12});
    // The exact figure takes the place of the 3.0 estimated so far instead of adding to it.
    EXPECT_EQ(m.reading(), 12);
    m.apply(ev::TextDelta{"abcdefg"});  // 1.75
    m.apply(ev::ThinkingDelta{30});
    // Thinking deltas arrive already in tokens, so 30 counts whole. The new estimate is 1.75 + 30
    // = 31.75, and the reading drops the fraction.
    EXPECT_EQ(m.reading(), 12 + 31);

    // A reading must stay a valid integer whatever the estimate: NaN reads as zero, and a huge
    // value stops at the maximum even with 5 more to add.
    TokenMeter raro;
    raro.estimate = std::nan("");
    EXPECT_EQ(raro.reading(), 0);
    raro.estimate = 1e30;
    raro.total = 5;
    EXPECT_EQ(raro.reading(), std::numeric_limits<int64_t>::max());
}

// The command must stand at the start or after a separator such as "&&", ";", "|" or a line break,
// with any run of white space between its words. "echo git push" fails because there it is only an
// argument, and "git pushall" because the word goes on.
TEST(FinDeTarea, MatchesCommandsThatFinishWork) {
    const struct {
        const char* comando;
        bool coincide;
    } casos[] = {
        {"git push origin main", true},
        {"npm test && git   push", true},
        {"cd repo; gh pr merge 12", true},
        {"make\ngit merge feature", true},
        {"ls |  gh issue close 3", true},
        {"echo hecho;\u3000git push", true},  // an ideographic space is white space
        {"git pushall", false},
        {"echo git push", false},
        {"git status", false},
        {"gh pr view", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(engine::actividad::fin_de_tarea::FIN().search(c.comando), c.coincide)
            << c.comando;
}

class Aislamiento : public ::testing::Test {
  protected:
    // The directory is declared before the environment because the environment's values use its
    // path. Members are destroyed in reverse, so the variables are restored before the directory
    // goes.
    lumvane::testing::TempDir dir;
    // Git sees neither the user's nor the system's configuration, and the ceiling stops its search
    // for a repository above the temporary directory. Otherwise "plana" could count as part of an
    // outer repository.
    lumvane::testing::ScopedEnv env{{{"HOME", dir.path().string()},
                                     {"GIT_CONFIG_NOSYSTEM", "1"},
                                     {"GIT_CONFIG_GLOBAL", (dir.path() / ".gitconfig").string()},
                                     {"GIT_CEILING_DIRECTORIES", dir.path().string()}}};
};

// Takes one repository through a series of states, so each expectation depends on the files left
// by the steps before it.
TEST_F(Aislamiento, ReasonsFromRealRepositories) {
    const fs::path plana = dir.path() / "plana";
    const fs::path vacio = dir.path() / "vacio";
    const fs::path repo = dir.path() / "repo";
    fs::create_directories(plana);
    // This one is initialised but never gets a commit, which is what tells it apart from "repo"
    // below.
    lumvane::testing::init_repo(vacio);
    lumvane::testing::init_repo(repo);
    lumvane::testing::commit_files(repo, {{"src/a.txt", "a\n"}, {"b.txt", "b\n"}}, "inicio");

    auto razon = [](const fs::path& p, bool skip = false) -> std::optional<std::string> {
        auto b = blocker(p, skip);
        if (!b) return std::nullopt;
        return b->reason();
    };
    EXPECT_EQ(razon(plana), "La carpeta no es un repositorio git");
    EXPECT_EQ(razon(vacio), "El repositorio aún no tiene ningún commit");
    EXPECT_EQ(razon(repo), std::nullopt);

    lumvane::testing::write_file(repo / "notas.txt", "x\n");
    EXPECT_EQ(razon(repo), "«notas.txt» sin versionar: haz commit o ignóralo");
    // The new file is still there; with the skip flag it no longer counts as an obstacle.
    EXPECT_EQ(razon(repo, true), std::nullopt);

    // This file is committed, so it shows as modified, while the other two are untracked: three
    // files in all, two of them untracked.
    lumvane::testing::write_file(repo / "src/a.txt", "cambiado\n");
    lumvane::testing::write_file(repo / "ñ.txt", "x\n");
    EXPECT_EQ(razon(repo), "3 archivos con cambios sin guardar: haz commit antes");
    auto cambios = blocker(repo, false);
    // An assertion and not an expectation, because the next check dereferences the value.
    ASSERT_TRUE(cambios);
    // Paths come unquoted, in git's order.
    EXPECT_EQ(std::get<Changes>(*cambios), (Changes{{"src/a.txt", "notas.txt", "ñ.txt"}, 2}));

    // Writing the committed content back removes the modification, so only the two untracked files
    // remain and the wording changes.
    lumvane::testing::write_file(repo / "src/a.txt", "a\n");
    EXPECT_EQ(razon(repo), "2 archivos sin versionar: haz commit o ignóralos");
    fs::remove(repo / "notas.txt");
    fs::remove(repo / "ñ.txt");
    // With a single file left the message names it, and the wording shows that it is tracked.
    lumvane::testing::write_file(repo / "src/a.txt", "otra\n");
    EXPECT_EQ(razon(repo), "«src/a.txt» con cambios sin guardar: haz commit o ignóralo");

    // Already inside a copy: git is not asked.
    EXPECT_EQ(razon(plana / ".claude" / "worktrees" / "x"), "Esta carpeta ya es una copia aparte");
}

TEST_F(Aislamiento, GitHelperGivesTrimmedOutputOrNothing) {
    const fs::path repo = dir.path() / "repo";
    lumvane::testing::init_repo(repo);
    // Git ends its output with a line break, so the bare "true" shows that it is trimmed.
    EXPECT_EQ(engine::git::git({"rev-parse", "--is-inside-work-tree"}, repo), "true");
    // With no commit yet HEAD cannot be resolved and git exits with an error, which comes back as
    // no value and not as empty text.
    EXPECT_EQ(engine::git::git({"rev-parse", "--verify", "-q", "HEAD"}, repo), std::nullopt);
    EXPECT_EQ(engine::git::git({"status"}, dir.path() / "no-existe"), std::nullopt);
    // A status run takes no index lock, even while one is held.
    lumvane::testing::commit_files(repo, {{"a.txt", "a\n"}}, "inicio");
    // An existing index.lock is how git marks the index as held by another process.
    lumvane::testing::write_file(repo / ".git" / "index.lock", "");
    lumvane::testing::write_file(repo / "a.txt", "b\n");
    // Git prints " M a.txt" here; trimming also takes the leading blank of the status column.
    EXPECT_EQ(engine::git::git({"status", "--porcelain"}, repo), "M a.txt");
}

}  // namespace
