/*
 * Decodes sample JSON answers into the commit history types and checks which altered answers are
 * refused. The edge-case tables name a place in the sample, what to put there (nullopt takes the
 * key away) and whether decoding should still succeed. The remaining tests build values by hand to
 * fix what counts as identity, as equality and as a conflict.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/HistoryModels.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::decodes;
using testing::expectEdgeCases;

// The first row is a merge with two parents, the second a root commit with none. The commit fields
// lie flat beside the lines here, while the decoded row keeps them in its commit member.
const Json kRows = Json::parse(R"([
  {"author": "Ana", "color": 0, "column": 0, "date": 1700000100, "email": "ana@example.org",
   "lines": [{"color": 0, "from": 0, "to": 0}, {"color": 11, "from": 0, "to": 1}],
   "parents": ["b2", "c3"], "refs": ["HEAD -> main", "origin/main", "tag: v1.0"],
   "sha": "a1", "subject": "Merge branch 'tema'"},
  {"author": "Ana", "color": 0, "column": 0, "date": 1700000000, "email": "ana@example.org",
   "lines": [], "parents": [], "refs": [], "sha": "b2", "subject": "Primer commit"}
])");

TEST(HistoryModels, GraphRowsDecodeFlatCommitFields) {
    const auto rows = decoded<QList<GraphRow>>(kRows);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].commit.refs, (QStringList{"HEAD -> main", "origin/main", "tag: v1.0"}));
    EXPECT_EQ(rows[0].commit.parents, (QStringList{"b2", "c3"}));
    // The braces follow the struct's order, from, to and colour, not that of the JSON: color 11,
    // from 0, to 1 becomes {0, 1, 11}.
    EXPECT_EQ(rows[0].lines[1], (GraphLine{0, 1, 11}));  // colours are not reduced
    EXPECT_TRUE(rows[1].commit.parents.isEmpty());
    EXPECT_EQ(rows[1].identity(), "b2");
}

// A missing list is not an empty one: the second row decodes with "parents": [] but is refused
// once the key is gone.
TEST(HistoryModels, GraphRowEdgeCases) {
    expectEdgeCases<QList<GraphRow>>(
        kRows, {
                   {"row without parents", "/1/parents", std::nullopt, false},
                   {"row without lines", "/1/lines", std::nullopt, false},
                   {"segment without colour", "/0/lines/0/color", std::nullopt, false},
                   {"fractional date", "/0/date", 1.5, false},
                   {"refs holding a number", "/0/refs/1", 7, false},
               });
}

// Only the renamed file carries origPath, so the second entry shows that the key may be left out.
const Json kDetail = Json::parse(R"({
  "author": "Ana", "committer": "Luis", "committerDate": 1700000200, "date": 1700000100,
  "email": "ana@example.org",
  "files": [{"kind": "renamed", "origPath": "viejo.md", "path": "nuevo.md"},
            {"kind": "untracked", "path": "raro.txt"}],
  "message": "Renombra\n\nCuerpo del mensaje", "parents": ["b2"], "refs": [], "sha": "a1",
  "subject": "Renombra"
})");

TEST(HistoryModels, CommitDetailDecodes) {
    const CommitDetail detail = decoded<CommitDetail>(kDetail);
    EXPECT_EQ(detail.commit.sha, "a1");
    EXPECT_EQ(detail.committerDate, 1700000200);
    ASSERT_EQ(detail.files.size(), 2);
    EXPECT_EQ(detail.files[0], (CommitFile{"nuevo.md", QString("viejo.md"), ChangeKind::Renamed}));
    EXPECT_EQ(detail.files[1].origPath, std::nullopt);
}

TEST(HistoryModels, CommitDetailEdgeCases) {
    expectEdgeCases<CommitDetail>(
        kDetail, {
                     {"file kind outside the eight", "/files/0/kind", "moved", false},
                     {"no committerDate", "/committerDate", std::nullopt, false},
                     {"no subject", "/subject", std::nullopt, false},
                 });
    // Null is a valid answer when the caller asks for an optional detail.
    EXPECT_EQ(decoded<std::optional<CommitDetail>>(Json()), std::nullopt);
}

// Equality also compares the graph lines, whereas identity is the sha alone, so a redrawn row is
// still the same row.
TEST(HistoryModels, RowsWithTheSameShaShareIdentityOnly) {
    const auto rows = decoded<QList<GraphRow>>(kRows);
    GraphRow other = rows[0];
    other.lines.clear();
    EXPECT_NE(other, rows[0]);
    EXPECT_EQ(other.identity(), rows[0].identity());
}

// Sets just the two fields that hasConflicts is tested on; the others keep their defaults.
RepoStatus statusWith(RepoState state, QList<FileChange> files) {
    RepoStatus status;
    status.state = state;
    status.files = std::move(files);
    return status;
}

TEST(HistoryModels, SummaryHasConflicts) {
    const FileChange plain{"a", std::nullopt, ChangeKind::Modified, std::nullopt, false};
    FileChange conflicted = plain;
    conflicted.conflicted = true;
    struct Case {
        const char* what;
        std::optional<RepoStatus> status;
        bool hasConflicts;
    };
    // Either sign is enough by itself: a merge in progress counts with no files listed, and one
    // conflicted file counts while the state is Clean.
    const Case cases[] = {
        {"no status", std::nullopt, false},
        {"merging, no files", statusWith(RepoState::Merging, {}), true},
        {"clean, one conflicted among others", statusWith(RepoState::Clean, {plain, conflicted}),
         true},
        {"clean, nothing conflicted", statusWith(RepoState::Clean, {plain}), false},
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((RepoSummary{c.status, std::nullopt}.hasConflicts()), c.hasConflicts) << c.what;
    }
}

}  // namespace
}  // namespace lumvane::app
