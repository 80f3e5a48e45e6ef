// The turn's small helpers: the token meter, the end-of-task pattern, and the
// isolation check and git helper on real repositories.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assistant/chat/activity/counter.h"
#include "assistant/chat/activity/task_end.h"
#include "assistant/chat/work/isolation.h"
#include "core/git/work_folder.h"
#include "testing/core_git.h"
#include "testing/git_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

namespace ev = lumvane::assistant::cli::event;
namespace fs = std::filesystem;
using lumvane::assistant::chat::activity::counter::TokenMeter;
using namespace lumvane::assistant::chat::work::isolation;

TEST(TokenMeter, EstimatesDeltasAndTakesExactUsage) {
    TokenMeter m;
    m.apply(ev::TextDelta{"hola"});
    EXPECT_DOUBLE_EQ(m.estimate, 1.0);
    m.apply(ev::TextDelta{"ñandú"});  // 5 characters, 7 bytes
    EXPECT_DOUBLE_EQ(m.estimate, 2.25);
    m.apply(ev::ToolInputDelta{3});
    EXPECT_DOUBLE_EQ(m.estimate, 3.0);
    m.apply(ev::Status{});
    EXPECT_DOUBLE_EQ(m.estimate, 3.0);
    m.apply(ev::MessageUsage{12});
    EXPECT_EQ(m.reading(), 12);
    m.apply(ev::TextDelta{"abcdefg"});  // 1.75
    m.apply(ev::ThinkingDelta{30});
    EXPECT_EQ(m.reading(), 12 + 31);

    TokenMeter odd;
    odd.estimate = std::nan("");
    EXPECT_EQ(odd.reading(), 0);
    odd.estimate = 1e30;
    odd.total = 5;
    EXPECT_EQ(odd.reading(), std::numeric_limits<int64_t>::max());
}

TEST(TaskEnd, MatchesCommandsThatFinishWork) {
    const struct {
        const char* command;
        bool coincide;
    } cases[] = {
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
    for (const auto& c : cases)
        EXPECT_EQ(lumvane::assistant::chat::activity::task_end::END().search(c.command), c.coincide)
            << c.command;
}

class Isolation : public ::testing::Test {
  protected:
    lumvane::testing::TempDir dir;
    lumvane::testing::ScopedEnv env{{{"HOME", dir.path().string()},
                                     {"GIT_CONFIG_NOSYSTEM", "1"},
                                     {"GIT_CONFIG_GLOBAL", (dir.path() / ".gitconfig").string()},
                                     {"GIT_CEILING_DIRECTORIES", dir.path().string()}}};
};

TEST_F(Isolation, ReasonsFromRealRepositories) {
    const fs::path flat = dir.path() / "plana";
    const fs::path empty_ = dir.path() / "vacio";
    const fs::path repo = dir.path() / "repo";
    fs::create_directories(flat);
    lumvane::testing::init_repo(empty_);
    lumvane::testing::init_repo(repo);
    lumvane::testing::commit_files(repo, {{"src/a.txt", "a\n"}, {"b.txt", "b\n"}}, "inicio");

    auto reason = [](const fs::path& p, bool skip = false) -> std::optional<std::string> {
        auto b = blocker(lumvane::testing::system_git(), p, skip);
        if (!b) return std::nullopt;
        return b->reason();
    };
    EXPECT_EQ(reason(flat), "La carpeta no es un repositorio git");
    EXPECT_EQ(reason(empty_), "El repositorio aún no tiene ningún commit");
    EXPECT_EQ(reason(repo), std::nullopt);

    lumvane::testing::write_file(repo / "notas.txt", "x\n");
    EXPECT_EQ(reason(repo), "«notas.txt» sin versionar: haz commit o ignóralo");
    EXPECT_EQ(reason(repo, true), std::nullopt);

    lumvane::testing::write_file(repo / "src/a.txt", "cambiado\n");
    lumvane::testing::write_file(repo / "ñ.txt", "x\n");
    EXPECT_EQ(reason(repo), "3 archivos con cambios sin guardar: haz commit antes");
    auto changes = blocker(lumvane::testing::system_git(), repo, false);
    ASSERT_TRUE(changes);
    // Paths come unquoted, in git's order.
    EXPECT_EQ(std::get<Changes>(*changes), (Changes{{"src/a.txt", "notas.txt", "ñ.txt"}, 2}));

    lumvane::testing::write_file(repo / "src/a.txt", "a\n");
    EXPECT_EQ(reason(repo), "2 archivos sin versionar: haz commit o ignóralos");
    fs::remove(repo / "notas.txt");
    fs::remove(repo / "ñ.txt");
    lumvane::testing::write_file(repo / "src/a.txt", "otra\n");
    EXPECT_EQ(reason(repo), "«src/a.txt» con cambios sin guardar: haz commit o ignóralo");

    // Already inside a copy: git is not asked.
    EXPECT_EQ(reason(flat / ".claude" / "worktrees" / "x"), "Esta carpeta ya es una copia aparte");
}

TEST_F(Isolation, FolderQuestionsGoThroughTheCoreRunner) {
    namespace work_folder = lumvane::core::work_folder;
    const auto git = lumvane::testing::system_git();
    const fs::path repo = dir.path() / "repo";
    lumvane::testing::init_repo(repo);
    EXPECT_TRUE(work_folder::in_work_tree(git, repo));
    EXPECT_FALSE(work_folder::has_commit(git, repo));
    EXPECT_FALSE(work_folder::in_work_tree(git, dir.path() / "no-existe"));
    EXPECT_EQ(work_folder::short_status(git, dir.path() / "no-existe"), std::nullopt);
    // A status run takes no index lock, even while one is held.
    lumvane::testing::commit_files(repo, {{"a.txt", "a\n"}}, "inicio");
    EXPECT_TRUE(work_folder::has_commit(git, repo));
    lumvane::testing::write_file(repo / ".git" / "index.lock", "");
    lumvane::testing::write_file(repo / "a.txt", "b\n");
    EXPECT_EQ(work_folder::short_status(git, repo), "M a.txt");
}

}  // namespace
