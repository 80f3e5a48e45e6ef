/*
 * Real repositories in a temporary folder are read through history::log, and some of the lists are
 * passed on to history::graph. The fixture makes an empty repository before each test; linear and
 * diverge then add commits, and log opens the repository again at each call, so it sees what git
 * has just changed. Commits are mostly told apart by subject, which the tests choose themselves.
 * Covered are paging, the limit's bounds, the choice of revision, branches without commits and the
 * layout of a real merge.
 */
#include <gtest/gtest.h>

#include "core/git/graph.h"
#include "core/git/history.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;

namespace {

std::vector<std::string> subjects(const std::vector<Commit>& commits) {
    std::vector<std::string> out;
    for (const auto& c : commits) out.push_back(c.subject);
    return out;
}

class HistoryLogTest : public ::testing::Test {
  protected:
    void SetUp() override { init_repo(dir.path()); }
    Result<std::vector<Commit>> log(std::optional<std::string> rev, bool all, uint64_t skip,
                                    uint64_t limit) {
        return history::log(opened_repo(dir.path()), rev, all, skip, limit);
    }
    // "rama" with one commit off the current tip, then one more on main.
    void diverge(const std::string& side, const std::string& main_line) {
        git_ok(dir.path(), {"checkout", "-q", "-b", "rama"});
        commit_files(dir.path(), {{"g.txt", "g"}}, side);
        git_ok(dir.path(), {"checkout", "-q", "main"});
        commit_files(dir.path(), {{"h.txt", "h"}}, main_line);
    }
    void linear(int count) {
        for (int i = 1; i <= count; ++i) {
            // The content changes with i, so each round has something to commit.
            commit_files(dir.path(), {{"f.txt", std::to_string(i)}}, "c" + std::to_string(i));
        }
    }
    TempDir dir;
};

}  // namespace

TEST_F(HistoryLogTest, PagesWithSkipAndLimit) {
    linear(5);
    EXPECT_EQ(subjects(*log({}, false, 0, 200)),
              (std::vector<std::string>{"c5", "c4", "c3", "c2", "c1"}));
    EXPECT_EQ(subjects(*log({}, false, 1, 2)), (std::vector<std::string>{"c4", "c3"}));
    // A limit of 0 is raised to 1 and still gives the newest commit, while a skip past the end
    // gives an empty list and no error.
    EXPECT_EQ(subjects(*log({}, false, 0, 0)), (std::vector<std::string>{"c5"}));
    EXPECT_TRUE(log({}, false, 9, 200)->empty());

    // A later page is laid out on its own: it starts again at lane 0, colour 0.
    auto page = history::graph(*log({}, false, 3, 2));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].column, 0u);
    EXPECT_EQ(page[0].color, 0u);
    EXPECT_EQ(page[0].lines, (std::vector<GraphLine>{{0, 0, 0}}));
    EXPECT_TRUE(page[1].lines.empty());
}

TEST_F(HistoryLogTest, LimitIsClamped) {
    EXPECT_EQ(history::clamp_limit(0), 1u);
    EXPECT_EQ(history::clamp_limit(200), 200u);
    EXPECT_EQ(history::clamp_limit(5000), 5000u);
    EXPECT_EQ(history::clamp_limit(10000), 5000u);

    // One commit more than the highest limit: with 5000 or fewer, the size below would be right
    // even without the clamp.
    import_linear_history(dir.path(), 5001);
    auto all = log({}, false, 0, 10000);
    ASSERT_TRUE(all) << all.error().debug();
    EXPECT_EQ(all->size(), 5000u);
}

TEST_F(HistoryLogTest, RevAllAndDecorations) {
    linear(1);
    diverge("en rama", "en main");
    git_ok(dir.path(), {"tag", "v1"});

    auto on_main = log({}, false, 0, 200);
    ASSERT_TRUE(on_main);
    EXPECT_EQ(subjects(*on_main), (std::vector<std::string>{"en main", "c1"}));
    EXPECT_EQ(on_main->front().refs, (std::vector<std::string>{"HEAD -> main", "tag: v1"}));
    EXPECT_EQ(on_main->front().author, "Ana Prueba");
    EXPECT_EQ(on_main->front().email, "ana@example.com");
    EXPECT_EQ(on_main->front().date, 1704164645);
    EXPECT_EQ(on_main->front().parents.size(), 1u);
    EXPECT_TRUE(on_main->back().parents.empty());

    // A named revision is read in place of the current branch, so "en main" is missing. With all
    // set the other branch comes in as well: c1 and one commit from each side make 3.
    EXPECT_EQ(subjects(*log("rama", false, 0, 200)), (std::vector<std::string>{"en rama", "c1"}));
    EXPECT_EQ(log("rama", true, 0, 200)->size(), 3u);

    // git would take "-p" for an option, not a revision; it must come back as a wrong parameter.
    auto refused = log("-p", false, 0, 200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(refused.error().message, "Referencia no válida: «-p».");
}

TEST_F(HistoryLogTest, BranchWithoutCommits) {
    EXPECT_TRUE(log({}, false, 0, 200)->empty());
    linear(1);
    // The current branch is now "nueva", which has no commits, though main still holds c1. In that
    // state even asking for main by name gives an empty list; only all reaches c1.
    git_ok(dir.path(), {"checkout", "-q", "--orphan", "nueva"});
    EXPECT_TRUE(log({}, false, 0, 200)->empty());
    EXPECT_TRUE(log("main", false, 0, 200)->empty());
    EXPECT_EQ(subjects(*log({}, true, 0, 200)), (std::vector<std::string>{"c1"}));
}

TEST_F(HistoryLogTest, MergesLaidOutFromRealHistory) {
    linear(1);
    diverge("lado", "principal");
    git_ok(dir.path(), {"merge", "-q", "--no-ff", "-m", "fusion", "rama"});
    auto rows = history::graph(*log({}, false, 0, 200));
    // git lists the side branch right after the merge; the shared root then
    // sits in the side branch's lane, which the main line joins.
    struct Want {
        std::string subject;
        uint32_t column, color;
        std::vector<GraphLine> lines;
    };
    // "fusion" sends its first parent down lane 0 and opens lane 1 for "lado". "lado" comes next
    // and awaits c1 in lane 1, so "principal" crosses over with {0, 1, 1}, and c1 ends in column 1
    // with colour 1.
    const std::vector<Want> want = {{"fusion", 0, 0, {{0, 0, 0}, {0, 1, 1}}},
                                    {"lado", 1, 1, {{0, 0, 0}, {1, 1, 1}}},
                                    {"principal", 0, 0, {{0, 1, 1}, {1, 1, 1}}},
                                    {"c1", 1, 1, {}}};
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rows[i].commit.subject, want[i].subject);
        EXPECT_EQ(rows[i].column, want[i].column) << want[i].subject;
        EXPECT_EQ(rows[i].color, want[i].color) << want[i].subject;
        EXPECT_EQ(rows[i].lines, want[i].lines) << want[i].subject;
    }
}
