/*
 * Decodes sample answers for operation previews, publishing, accounts and AI, and checks how
 * strict each type is. Some fields accept a closed set of words, others keep any text, and some
 * may be null or absent. The tables alter one place of a valid sample at a time, so a refusal can
 * be traced to that change.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/PreviewAccountModels.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::decodes;
using testing::EdgeCase;
using testing::expectEdgeCases;

// commitCount is 3 but one commit is listed: the count and the list are decoded independently. The
// null conflicts field stands for no prediction.
const Json kPreview = Json::parse(R"({
  "canProceed": true, "commitCount": 3,
  "commits": [{"author": "Ana", "date": 1700000000, "email": "ana@example.org", "parents": ["b2"],
               "refs": ["origin/main"], "sha": "a1", "subject": "Arregla"}],
  "conflicts": null, "dataLoss": false, "fastForward": true, "fileCount": 2,
  "files": ["a.txt", "b.txt"], "operation": "pull", "risk": "low",
  "summary": "Se traerán 3 commits.", "title": "Traer cambios", "token": "0123456789abcdef",
  "warnings": []
})");

TEST(PreviewAccountModels, PreviewDecodes) {
    const OperationPreview preview = decoded<OperationPreview>(kPreview);
    EXPECT_EQ(preview.risk, OperationPreview::Risk::Low);
    EXPECT_EQ(preview.commitCount, 3);
    ASSERT_EQ(preview.commits.size(), 1);  // fewer entries than the count
    EXPECT_EQ(preview.commits[0].refs, QStringList{"origin/main"});
    EXPECT_EQ(preview.conflicts, std::nullopt);
    // A preview is identified by its token, not by its operation or title.
    EXPECT_EQ(preview.identity(), "0123456789abcdef");
}

TEST(PreviewAccountModels, PreviewRiskIsStrict) {
    // Each word is decoded and turned back into text, so the enum's two directions are checked
    // against each other.
    for (const char* risk : {"none", "low", "medium", "high"}) {
        EXPECT_EQ(
            enumText(decoded<OperationPreview>(testing::patched(kPreview, "/risk", risk)).risk),
            risk);
    }
    expectEdgeCases<OperationPreview>(kPreview, {
                                                    {"other word", "/risk", "severe", false},
                                                    {"capital letter", "/risk", "High", false},
                                                    {"a number", "/risk", 2, false},
                                                });
}

TEST(PreviewAccountModels, PreviewEdgeCases) {
    // Conflicts may be missing, with the same result as null, but an absent warnings list is
    // refused rather than read as empty.
    expectEdgeCases<OperationPreview>(
        kPreview, {
                      {"no conflicts key", "/conflicts", std::nullopt, true},
                      {"no warnings", "/warnings", std::nullopt, false},
                      {"commit missing its refs", "/commits/0/refs", std::nullopt, false},
                      {"no token", "/token", std::nullopt, false},
                  });
    const auto predicted =
        decoded<OperationPreview>(testing::patched(kPreview, "/conflicts", Json::array()));
    // An empty list is kept apart from nullopt: the first is a prediction with no conflicts in it,
    // the second is no prediction.
    EXPECT_EQ(predicted.conflicts, QStringList{});
}

TEST(PreviewAccountModels, PublishInfo) {
    const Json info = Json::parse(
        R"({"blocker": "noAccount", "message": "Conecta tu cuenta de GitHub para publicar.", "suggestedName": "web", "username": null})");
    // The blocker is kept as text, so the unknown word "archived" still decodes. An unknown risk
    // word, by contrast, makes a preview fail.
    EXPECT_EQ(decoded<PublishInfo>(info).blocker, QString("noAccount"));
    expectEdgeCases<PublishInfo>(info,
                                 {
                                     {"unknown blocker", "/blocker", "archived", true},
                                     {"no suggestedName", "/suggestedName", std::nullopt, false},
                                 });
    EXPECT_EQ(decoded<std::optional<PublishInfo>>(Json()), std::nullopt);
}

TEST(PreviewAccountModels, AccountsAndIdentity) {
    const DeviceCode code = decoded<DeviceCode>(Json::parse(
        R"({"expiresIn": 899, "interval": 5, "userCode": "ABCD-1234", "verificationUri": "https://github.com/login/device"})"));
    // The same code with a longer interval is a changed value with an unchanged identity.
    DeviceCode slower = code;
    slower.interval = 10;
    EXPECT_NE(slower, code);
    EXPECT_EQ(slower.identity(), code.identity());
    // The text "899" is not converted to a number. The other three keys are valid, so only the
    // type can cause the refusal.
    EXPECT_FALSE(decodes<DeviceCode>(testing::patched(
        Json{{"expiresIn", 899}, {"interval", 5}, {"userCode", "A"}, {"verificationUri", "u"}},
        "/expiresIn", "899")));

    // A token without a username is not a complete login.
    EXPECT_FALSE(decodes<GitHubLogin>(Json{{"token", "gho_x"}}));
    EXPECT_EQ(decoded<UsernameResult>(Json{{"username", "ana"}}).username, "ana");

    // Both keys are present but null, which decodes to an identity with nothing set rather than
    // failing.
    const Identity none = decoded<Identity>(Json{{"email", nullptr}, {"name", nullptr}});
    EXPECT_FALSE(none.name || none.email);
}

TEST(PreviewAccountModels, AiResults) {
    // Only configured is given here, so the other two fields must come out unset instead of
    // causing a refusal.
    const AIStatus unconfigured = decoded<AIStatus>(Json{{"configured", false}});
    EXPECT_FALSE(unconfigured.provider || unconfigured.claudeCodeAvailable);
    const AIStatus custom = decoded<AIStatus>(
        Json{{"claudeCodeAvailable", true}, {"configured", true}, {"provider", "custom"}});
    EXPECT_EQ(custom.provider, QString("custom"));
    EXPECT_EQ(decoded<std::optional<AIStatus>>(Json()), std::nullopt);
    EXPECT_EQ(decoded<MessageResult>(Json{{"message", "Arregla el cálculo"}}).message,
              "Arregla el cálculo");
    // A message key does not stand in for the text that TextResult needs, although MessageResult
    // accepts this shape.
    EXPECT_FALSE(decodes<TextResult>(Json{{"message", "x"}}));
}

}  // namespace
}  // namespace lumvane::app
