/*
 * Feeds a table of output lines to progress_notification and checks which ones become an
 * operation.progress notification, and with what stage and percent. A line counts as progress when
 * a number follows the stage's colon. A leading "remote: " is dropped before the stage is read,
 * even when it comes twice, while the message keeps the line untouched.
 */
#include <gtest/gtest.h>

#include "agent.h"

using lumvane::host::json;
using lumvane::host::progress_notification;

// A stage may have 40 characters but not 41. Leading zeros are accepted, so 0045 gives 45, while
// 256 and the twenty-digit number still notify, with a null percent.
TEST(Progress, StageAndPercent) {
    // When sent is false, stage and percent are not compared. A null percent with sent true
    // expects a notification that carries no percentage.
    struct Case {
        std::string line;
        bool sent;
        std::string stage;
        json percent;
    } cases[] = {
        {"Receiving objects:  45% (450/1000)", true, "Receiving objects", 45},
        {"remote: Counting objects: 100% (10/10), done.", true, "Counting objects", 100},
        {"remote: remote: x: 7%", true, "x", 7},
        {"Counting objects: 5, done.", true, "Counting objects", nullptr},
        {"no colon here", false, "", nullptr},
        {": starts with colon", false, "", nullptr},
        {std::string(40, 'a').append(": 1%"), true, std::string(40, 'a'), 1},
        {std::string(41, 'a').append(": 1%"), false, "", nullptr},
        {"Stage: 256%", true, "Stage", nullptr},
        {"Stage: 0045%", true, "Stage", 45},
        {"Stage: 99999999999999999999%", true, "Stage", nullptr},
        {"Stage: 7 %", true, "Stage", 7},
        {"Creando el repo en GitHub: 0%", true, "Creando el repo en GitHub", 0},
        // git's counters start with a number: anything else after a colon is
        // words, not progress.
        {"Stage: +7%", false, "", nullptr},
        {"Stage: -7%", false, "", nullptr},
        {"Stage: abc%", false, "", nullptr},
        {"Stage: ++7%", false, "", nullptr},
        {"To https://github.com/o/r.git", false, "", nullptr},
        {"branch 'nueva' set up to track 'origin/nueva'.", false, "", nullptr},
        {"remote: Total 3 (delta 0), reused 0 (delta 0), pack-reused 0", false, "", nullptr},
        {"remote: error: refused: 5 files too big", false, "", nullptr},
    };
    for (const auto& c : cases) {
        auto n = progress_notification(c.line, "op-1");
        ASSERT_EQ(n.has_value(), c.sent) << c.line;
        if (!n) continue;
        EXPECT_EQ((*n)["method"], "operation.progress");
        EXPECT_EQ((*n)["params"]["stage"], c.stage) << c.line;
        EXPECT_EQ((*n)["params"]["percent"], c.percent) << c.line;
        EXPECT_EQ((*n)["params"]["message"], c.line);
        EXPECT_EQ((*n)["params"]["operationId"], "op-1");
    }
}
