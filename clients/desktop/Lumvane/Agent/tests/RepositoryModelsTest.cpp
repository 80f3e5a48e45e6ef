/*
 * Checks how JSON from the engine turns into typed repository values, and which malformed input is
 * refused. Two shared samples, a status and a diff, are first decoded whole and compared field by
 * field, then altered one place at a time to see whether decoding still succeeds. Smaller inline
 * samples cover the greeting, the acknowledgement and the recent list. The last tests leave the
 * samples' contents aside for equality, hashing, enumeration texts and the wording of a decoding
 * error. The samples are constants and each altered case starts from them, so the tests do not
 * depend on order.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/RepositoryModels.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::decodes;
using testing::EdgeCase;
using testing::expectEdgeCases;

// The four files cover different shapes: changed on both sides, renamed with its old path,
// conflicted, and untracked. Later tests address them by index, so reordering them breaks those
// paths.
const Json kStatus = Json::parse(R"({
  "ahead": 2, "behind": 1, "branch": "main",
  "files": [
    {"conflicted": false, "path": "a b.txt", "staged": "added", "unstaged": "modified"},
    {"conflicted": false, "origPath": "old.txt", "path": "new.txt", "staged": "renamed", "unstaged": null},
    {"conflicted": true, "path": "c.txt", "staged": null, "unstaged": "conflicted"},
    {"conflicted": false, "path": "u.txt", "staged": null, "unstaged": "untracked"}
  ],
  "head": "8f3c2a1d9e4b5f60718293a4b5c6d7e8f9012345", "state": "merging", "sync": "diverged",
  "upstream": "origin/main"
})");

TEST(RepositoryModels, StatusDecodesEveryFieldOfTheEngineSample) {
    const RepoStatus status = decoded<RepoStatus>(kStatus);
    EXPECT_EQ(status.head, QString("8f3c2a1d9e4b5f60718293a4b5c6d7e8f9012345"));
    EXPECT_EQ(status.branch, QString("main"));
    EXPECT_EQ(status.upstream, QString("origin/main"));
    EXPECT_EQ(status.ahead, 2);
    EXPECT_EQ(status.behind, 1);
    EXPECT_EQ(status.state, RepoState::Merging);
    EXPECT_EQ(status.sync, SyncState::Diverged);
    ASSERT_EQ(status.files.size(), 4);
    // The initialiser order is path, original path, staged, unstaged, conflicted. The sample has
    // no origPath for this file, and that must decode as nullopt rather than an empty string.
    EXPECT_EQ(status.files[0], (FileChange{"a b.txt", std::nullopt, ChangeKind::Added,
                                           ChangeKind::Modified, false}));
    EXPECT_EQ(status.files[1], (FileChange{"new.txt", QString("old.txt"), ChangeKind::Renamed,
                                           std::nullopt, false}));
    EXPECT_EQ(status.files[2],
              (FileChange{"c.txt", std::nullopt, std::nullopt, ChangeKind::Conflicted, true}));
    EXPECT_EQ(status.files[3].unstaged, ChangeKind::Untracked);
}

// Each row gives a label, a JSON pointer into the sample, the value to put there and whether
// decoding should succeed. nullopt removes the key, while Json() sets it to null. So head, branch
// and upstream may be missing or null, but files must be an array, even if an empty one. Numbers
// are judged by value: 2.0 passes as whole, 2.5 does not, and 18446744073709551615 is refused
// because it exceeds a signed 64-bit integer. Enumeration texts match case exactly, and unknown
// keys are let through.
TEST(RepositoryModels, StatusEdgeCases) {
    expectEdgeCases<RepoStatus>(
        kStatus, {
                     {"head absent", "/head", std::nullopt, true},
                     {"branch null", "/branch", Json(), true},
                     {"upstream absent", "/upstream", std::nullopt, true},
                     {"files absent", "/files", std::nullopt, false},
                     {"files empty", "/files", Json::array(), true},
                     {"files null", "/files", Json(), false},
                     {"staged null, unstaged absent", "/files/0",
                      Json{{"conflicted", false}, {"path", "x"}, {"staged", nullptr}}, true},
                     {"file without conflicted", "/files/0/conflicted", std::nullopt, false},
                     {"unstaged ignored", "/files/0/unstaged", "ignored", false},
                     {"staged in other case", "/files/0/staged", "Added", false},
                     {"state outside the five", "/state", "bisecting", false},
                     {"sync upToDate", "/sync", "upToDate", true},
                     {"sync in other case", "/sync", "UpToDate", false},
                     {"ahead fractional", "/ahead", 2.5, false},
                     {"ahead as text", "/ahead", "2", false},
                     {"ahead whole in float form", "/ahead", 2.0, true},
                     {"ahead beyond 64 bits", "/ahead", 18446744073709551615ULL, false},
                     {"unknown key", "/extra", Json{{"any", 1}}, true},
                 });
}

TEST(RepositoryModels, GreetingWithoutGitHasOnlyTheError) {
    const Json hello = Json::parse(R"({
      "agentVersion": "0.1.0", "apiVersion": 3, "dataDir": "/home/ana/.local/share/Lumvane",
      "git": {"available": false, "error": "No se encuentra git."}
    })");
    const Hello greeting = decoded<Hello>(hello);
    EXPECT_EQ(greeting.apiVersion, 3);
    EXPECT_FALSE(greeting.git.available);
    EXPECT_EQ(greeting.git.error, QString("No se encuentra git."));
    // Any one of the three being set fails the check, so nothing may be filled in when the sample
    // leaves it out.
    EXPECT_FALSE(greeting.git.version || greeting.git.path || greeting.git.supportsConflictPreview);
    // The sample decoded above, so the missing dataDir is the sole cause of this refusal.
    EXPECT_FALSE(decodes<Hello>(testing::patched(hello, "/dataDir", std::nullopt)));
}

TEST(RepositoryModels, GreetingWithGit) {
    const Hello greeting = decoded<Hello>(Json::parse(R"({
      "agentVersion": "0.1.0", "apiVersion": 3, "dataDir": "/d",
      "git": {"available": true, "path": "/usr/bin/git", "supportsConflictPreview": true,
              "version": "2.39.5"}
    })"));
    EXPECT_EQ(greeting.git.version, QString("2.39.5"));
    EXPECT_EQ(greeting.git.supportsConflictPreview, true);
}

// A context line has both numbers, a removed line only the old one and an added line only the new
// one; the missing side is an explicit null.
const Json kDiff = Json::parse(R"({
  "additions": 1, "binary": false, "deletions": 1,
  "hunks": [{"header": "@@ -1,2 +1,2 @@ intro", "lines": [
    {"kind": "context", "newLine": 1, "oldLine": 1, "text": "uno"},
    {"kind": "removed", "newLine": null, "oldLine": 2, "text": "dos"},
    {"kind": "added", "newLine": 2, "oldLine": null, "text": "tres"}
  ]}],
  "path": "notas.txt", "truncated": false
})");

TEST(RepositoryModels, DiffKeepsLineNumbersAndKinds) {
    const FileDiff diff = decoded<FileDiff>(kDiff);
    ASSERT_EQ(diff.hunks.size(), 1);
    const QList<DiffLine>& lines = diff.hunks[0].lines;
    ASSERT_EQ(lines.size(), 3);
    // The old number comes before the new one in DiffLine. The removed line holds 2 and then
    // nothing, the added line nothing and then 2, so swapped fields would show here.
    EXPECT_EQ(lines[1], (DiffLine{DiffLine::Kind::Removed, 2, std::nullopt, "dos"}));
    EXPECT_EQ(lines[2], (DiffLine{DiffLine::Kind::Added, std::nullopt, 2, "tres"}));
}

// The empty pointer in the first row stands for the whole document, so that row replaces the
// sample entirely. The last row shows that a missing oldLine is accepted just like the null it
// replaces, whereas truncated has no default and must be present.
TEST(RepositoryModels, DiffEdgeCases) {
    expectEdgeCases<FileDiff>(
        kDiff,
        {
            {"binary diff without hunks", "",
             Json{{"additions", 0},
                  {"binary", true},
                  {"deletions", 0},
                  {"hunks", Json::array()},
                  {"path", "img.png"},
                  {"truncated", false}},
             true},
            {"no truncated", "/truncated", std::nullopt, false},
            {"line kind modified", "/hunks/0/lines/1/kind", "modified", false},
            {"added line without oldLine key", "/hunks/0/lines/2/oldLine", std::nullopt, true},
        });
}

TEST(RepositoryModels, AcknowledgementNeedsOk) {
    EXPECT_TRUE(decoded<OK>(Json{{"ok", true}, {"backupPath", "/b"}}).ok);
    // An empty object is refused rather than read as ok being false.
    EXPECT_FALSE(decodes<OK>(Json::object()));
}

TEST(RepositoryModels, RecentListAndNullResults) {
    using RecentList = std::optional<QList<RecentRepo>>;
    // An empty array and null must stay apart: the first gives a list with no entries, the second
    // no list at all.
    EXPECT_EQ(decoded<RecentList>(Json::array()), RecentList(QList<RecentRepo>{}));
    EXPECT_EQ(decoded<RecentList>(Json()), std::nullopt);
    const Json one = Json::parse(
        R"([{"exists": true, "id": "00ff00ff00ff00ff", "lastOpened": 1700000000, "name": "web", "path": "/w"}])");
    EXPECT_EQ(decoded<RecentList>(one)->at(0).lastOpened, 1700000000);
    // One bad entry is enough to refuse the whole list.
    EXPECT_FALSE(decodes<RecentList>(testing::patched(one, "/0/exists", std::nullopt)));
    // Null is accepted above only because that type is optional; a plain RepoInfo refuses it.
    EXPECT_FALSE(decodes<RepoInfo>(Json()));
}

TEST(RepositoryModels, EqualityAndIdentityOfFileChanges) {
    const FileChange a{"a.txt", std::nullopt, std::nullopt, ChangeKind::Modified, false};
    FileChange b = a;
    b.conflicted = true;
    EXPECT_NE(a, b);
    // Identity leaves the conflicted flag out although equality includes it, so a file whose flag
    // flips is a changed value but still the same entry.
    EXPECT_EQ(a.identity(), b.identity());
    // Equal values must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(FileChange(a)));
}

TEST(RepositoryModels, EnumerationTexts) {
    EXPECT_EQ(enumText(ChangeKind::TypeChanged), "typeChanged");
    EXPECT_EQ(enumText(RepoState::CherryPicking), "cherryPicking");
    EXPECT_EQ(enumFromText<SyncState>("noUpstream"), SyncState::NoUpstream);
    // An unknown text gives nullopt instead of falling back to some enumerator, so the caller can
    // refuse it.
    EXPECT_EQ(enumFromText<SyncState>("none"), std::nullopt);
}

TEST(RepositoryModels, FailureNamesWhereAndWhy) {
    const auto result =
        decodeWire<RepoStatus>(testing::patched(kStatus, "/files/2/unstaged", "ignored"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().path, "files[2].unstaged");
    EXPECT_EQ(result.error().reason, "valor no admitido «ignored»");
}

}  // namespace
}  // namespace lumvane::app
