/*
 * Decodes JSON for branches, remotes, merges, conflict versions and discards into their models,
 * and compares the values and the optional fields that come out. Two constant samples feed several
 * of the tests. The edge-case tables alter one spot of a sample and state whether decoding must
 * still succeed. No test changes shared data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/BranchModels.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::decodes;
using testing::expectEdgeCases;

// Row 0 is a local branch with an upstream and row 1 a remote one whose upstream is null. Tests
// reach them by index and by pointers such as /1/ahead, so the order matters.
const Json kBranches = Json::parse(R"([
  {"ahead": 1, "behind": 0, "current": true, "date": 1700000000, "name": "main", "remote": false,
   "sha": "a1", "subject": "Último", "upstream": "origin/main", "upstreamGone": false},
  {"ahead": 0, "behind": 0, "current": false, "date": 1690000000, "name": "origin/main",
   "remote": true, "sha": "b2", "subject": "Anterior", "upstream": null, "upstreamGone": false}
])");

TEST(BranchModels, BranchListDecodes) {
    const auto branches = decoded<QList<Branch>>(kBranches);
    // Stops the test on a wrong size, before the indexing below could run past the end.
    ASSERT_EQ(branches.size(), 2);
    EXPECT_EQ(branches[0].upstream, QString("origin/main"));
    EXPECT_EQ(branches[0].ahead, 1);
    EXPECT_EQ(branches[1].upstream, std::nullopt);
}

TEST(BranchModels, BranchEdgeCases) {
    // Each row gives a label, a JSON pointer, the replacement and whether decoding should succeed.
    // std::nullopt stands for a missing key, Json() for an explicit null. A missing upstream is
    // accepted, while ahead takes neither null nor the text "1", and date must be whole.
    expectEdgeCases<QList<Branch>>(kBranches,
                                   {
                                       {"no upstream key", "/0/upstream", std::nullopt, true},
                                       {"ahead null", "/1/ahead", Json(), false},
                                       {"ahead as text", "/1/ahead", "1", false},
                                       {"fractional date", "/0/date", 1.5, false},
                                   });
}

TEST(BranchModels, BranchIdentityTellsLocalFromRemote) {
    const auto branches = decoded<QList<Branch>>(kBranches);
    EXPECT_EQ(branches[0].identity(), "l/main");
    EXPECT_EQ(branches[1].identity(), "r/origin/main");
    Branch moved = branches[0];
    moved.ahead = 5;
    // Equality sees the counters but identity does not: with ahead going from 1 to 5 the copy
    // differs, yet it is still the branch "l/main".
    EXPECT_NE(moved, branches[0]);
    EXPECT_EQ(moved.identity(), branches[0].identity());
}

TEST(BranchModels, RemotesAndChecks) {
    const auto remotes = decoded<QList<Remote>>(Json::parse(
        R"([{"fetchUrl": "https://example.org/r.git", "name": "origin", "pushUrl": ""}])"));
    // The initializer follows the field order name, fetchUrl, pushUrl, not the key order in the
    // JSON.
    EXPECT_EQ(remotes[0], (Remote{"origin", "https://example.org/r.git", ""}));

    const RemoteCheck reachable = decoded<RemoteCheck>(Json{{"connected", true}, {"remote", "x"}});
    EXPECT_TRUE(reachable.connected);
    // Each optional converts to whether it holds a value, so one expectation proves both are
    // empty.
    EXPECT_FALSE(reachable.errorKind || reachable.message);

    const RemoteCheck refused = decoded<RemoteCheck>(Json::parse(
        R"({"connected": false, "errorKind": "AUTH_FAILED", "message": "Credenciales rechazadas."})"));
    EXPECT_EQ(refused.errorKind, QString("AUTH_FAILED"));
    EXPECT_FALSE(decodes<RemoteCheck>(Json()));
}

TEST(BranchModels, MergeStoppedOnConflicts) {
    const MergeResult merge = decoded<MergeResult>(
        Json{{"conflicts", {"a.txt"}}, {"fastForward", false}, {"head", nullptr}});
    EXPECT_EQ(merge.conflicts, QStringList{"a.txt"});
    EXPECT_EQ(merge.head, std::nullopt);
    // A fastForward flag alone is not enough to make a merge result.
    EXPECT_FALSE(decodes<MergeResult>(Json{{"fastForward", true}}));
}

// The segments cover text both sides share, a conflict with a null base and a conflict with a
// base. The tests address them by position.
const Json kVersions = Json::parse(R"({
  "base": "a\n", "binary": false, "ours": "b\n", "path": "x.txt",
  "segments": [
    {"kind": "common", "text": "inicio\n"},
    {"base": null, "kind": "conflict", "ours": "b\n", "theirs": "c\n"},
    {"base": "a\n", "kind": "conflict", "ours": "b\n", "theirs": "c\n"}
  ],
  "theirs": "c\n", "working": "inicio\n<<<<<<< HEAD\n"
})");

TEST(BranchModels, ConflictSegmentsByKind) {
    using Segment = ConflictVersions::Segment;
    const ConflictVersions versions = decoded<ConflictVersions>(kVersions);
    ASSERT_EQ(versions.segments.size(), 3);
    EXPECT_EQ(versions.segments[0], Segment(ConflictVersions::Common{"inicio\n"}));
    // Conflict lists ours, base, theirs in that order. A null base must stay distinct from the
    // base text "a\n" in the next segment.
    EXPECT_EQ(versions.segments[1],
              Segment(ConflictVersions::Conflict{"b\n", std::nullopt, "c\n"}));
    EXPECT_EQ(versions.segments[2],
              Segment(ConflictVersions::Conflict{"b\n", QString("a\n"), "c\n"}));
}

TEST(BranchModels, ConflictVersionEdgeCases) {
    const Json otherKind = Json{{"kind", "context"}, {"text", "t"}};
    // An unfamiliar kind passes as long as it carries text, but a known "conflict" gets no such
    // fallback and needs its own sides. The empty pointer in the last row replaces the whole
    // document, giving a binary file with null texts and no segments.
    expectEdgeCases<ConflictVersions>(
        kVersions, {
                       {"conflict without base key", "/segments/1/base", std::nullopt, true},
                       {"unknown kind carrying text", "/segments/0", otherKind, true},
                       {"conflict carrying only text", "/segments/1",
                        Json{{"kind", "conflict"}, {"text", "t"}}, false},
                       {"segment without kind", "/segments/0/kind", std::nullopt, false},
                       {"conflict without theirs", "/segments/2/theirs", std::nullopt, false},
                       {"binary file", "",
                        Json{{"base", nullptr},
                             {"binary", true},
                             {"ours", nullptr},
                             {"path", "img.png"},
                             {"segments", Json::array()},
                             {"theirs", nullptr},
                             {"working", nullptr}},
                        true},
                   });
    // The table only shows that decoding succeeds; this shows that the unfamiliar kind lands in
    // Common with its text kept.
    const auto segment = decoded<ConflictVersions::Segment>(otherKind);
    EXPECT_EQ(std::get<ConflictVersions::Common>(segment).text, "t");
    EXPECT_EQ(decoded<std::optional<ConflictVersions>>(Json()), std::nullopt);
}

TEST(BranchModels, DiscardWithoutBackup) {
    const DiscardResult result =
        decoded<DiscardResult>(Json{{"backupPath", nullptr}, {"ok", true}});
    // Success does not imply a backup, so a caller must check backupPath separately from ok.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.backupPath, std::nullopt);
}

}  // namespace
}  // namespace lumvane::app
