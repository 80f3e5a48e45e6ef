/*
 * Small made-up histories go through history::graph, and the rows that come back, one per commit,
 * are compared with rows worked out by hand. layout builds the commits from ids and parents;
 * expect_rows then checks id, column, colour and the lines leaving each row, order included. A
 * line reads {from column, to column, colour}, so {1, 0, 0} runs from lane 1 to lane 0 in colour
 * 0. The last test checks how a row is written as JSON.
 */
#include <gtest/gtest.h>

#include "core/git/graph.h"
#include "support/written.h"

using namespace lumvane::core;
using lumvane::base::json;

namespace {

struct Expected {
    std::string sha;
    uint32_t column, color;
    std::vector<GraphLine> lines;
};

// Commits given as (id, parents) in display order.
std::vector<GraphRow> layout(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& commits) {
    std::vector<Commit> list;
    for (const auto& [sha, parents] : commits)
        list.push_back(Commit{.sha = sha, .parents = parents});
    return history::graph(std::move(list));
}

void expect_rows(const std::vector<GraphRow>& rows, const std::vector<Expected>& want) {
    // The loop indexes both lists with the same i, so the sizes must agree first. A failed ASSERT
    // leaves this helper only, not the test that called it.
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(want[i].sha);
        EXPECT_EQ(rows[i].commit.sha, want[i].sha);
        EXPECT_EQ(rows[i].column, want[i].column);
        EXPECT_EQ(rows[i].color, want[i].color);
        EXPECT_EQ(rows[i].lines, want[i].lines);
    }
}

}  // namespace

TEST(Graph, MergeOfTwoBranches) {
    // M keeps lane 0 for C and opens lane 1 for B. C then awaits A in lane 0, so B finds its
    // parent already awaited and joins it with {1, 0, 0}; lane 1 ends there.
    expect_rows(layout({{"M", {"C", "B"}}, {"C", {"A"}}, {"B", {"A"}}, {"A", {}}}),
                {{"M", 0, 0, {{0, 0, 0}, {0, 1, 1}}},
                 {"C", 0, 0, {{0, 0, 0}, {1, 1, 1}}},
                 {"B", 1, 1, {{1, 0, 0}, {0, 0, 0}}},
                 {"A", 0, 0, {}}});
}

TEST(Graph, SingleRootAndEmptyList) {
    expect_rows(layout({{"A", {}}}), {{"A", 0, 0, {}}});
    EXPECT_TRUE(history::graph({}).empty());
}

TEST(Graph, LinearHistoryCutBeforeItsRootKeepsTheLastSegment) {
    expect_rows(layout({{"C", {"B"}}, {"B", {"A"}}}),
                {{"C", 0, 0, {{0, 0, 0}}}, {"B", 0, 0, {{0, 0, 0}}}});
}

TEST(Graph, SecondTipOnTheSameParentJoinsTheFirstLane) {
    expect_rows(layout({{"T1", {"P"}}, {"T2", {"P"}}, {"P", {}}}),
                {{"T1", 0, 0, {{0, 0, 0}}}, {"T2", 1, 1, {{1, 0, 0}, {0, 0, 0}}}, {"P", 0, 0, {}}});
}

TEST(Graph, MergeParentAlreadyAwaitedSpendsNoColour) {
    // X already awaits B in lane 0, so M's second parent gets a line to that lane and no colour of
    // its own. N shows it: colours 0 and 1 are spent, and it takes 2.
    expect_rows(layout({{"X", {"B"}}, {"M", {"A", "B"}}, {"A", {"B"}}, {"B", {}}, {"N", {}}}),
                {{"X", 0, 0, {{0, 0, 0}}},
                 {"M", 1, 1, {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}}},
                 {"A", 1, 1, {{1, 0, 0}, {0, 0, 0}}},
                 {"B", 0, 0, {}},
                 {"N", 0, 2, {}}});
}

TEST(Graph, OctopusMergeOpensALanePerLaterParent) {
    expect_rows(
        layout({{"O", {"A", "B", "C"}}, {"A", {"R"}}, {"B", {"R"}}, {"C", {"R"}}, {"R", {}}}),
        {{"O", 0, 0, {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}}},
         {"A", 0, 0, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
         {"B", 1, 1, {{1, 0, 0}, {0, 0, 0}, {2, 2, 2}}},
         {"C", 2, 2, {{2, 0, 0}, {0, 0, 0}}},
         {"R", 0, 0, {}}});
}

TEST(Graph, FreedMiddleLaneIsReusedByTheNextTip) {
    // P2 has no parents and frees lane 1. T4 takes that lane but colour 3, since 0 to 2 were given
    // out before: lanes are reused, colours are not.
    expect_rows(layout({{"T1", {"P1"}},
                        {"T2", {"P2"}},
                        {"T3", {"P3"}},
                        {"P2", {}},
                        {"T4", {"P1"}},
                        {"P1", {}},
                        {"P3", {}}}),
                {{"T1", 0, 0, {{0, 0, 0}}},
                 {"T2", 1, 1, {{0, 0, 0}, {1, 1, 1}}},
                 {"T3", 2, 2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
                 {"P2", 1, 1, {{0, 0, 0}, {2, 2, 2}}},
                 {"T4", 1, 3, {{1, 0, 0}, {0, 0, 0}, {2, 2, 2}}},
                 {"P1", 0, 0, {{2, 2, 2}}},
                 {"P3", 2, 2, {}}});
}

TEST(Graph, UnrelatedRootsEachTakeANewColour) {
    expect_rows(layout({{"B2", {"B1"}}, {"A1", {}}, {"B1", {}}}),
                {{"B2", 0, 0, {{0, 0, 0}}}, {"A1", 1, 1, {{0, 0, 0}}}, {"B1", 0, 0, {}}});
}

TEST(Graph, RowJsonHasTheCommitFlat) {
    auto rows = layout({{"B", {"A"}}});
    EXPECT_EQ(lumvane::testing::written(rows[0]),
              R"({"author":"","color":0,"column":0,"date":0,"email":"",)"
              R"("lines":[{"color":0,"from":0,"to":0}],"parents":["A"],"refs":[],"sha":"B",)"
              R"("subject":""})");
}
