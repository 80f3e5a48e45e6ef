// The working line: its texts, its dots and the row that carries them under the transcript.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <limits>

#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Code/WorkingDots.h"
#include "Lumvane/UI/Code/WorkingText.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "TranscriptFixture.h"
#include "apptesting/GuiTest.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::Transcript;
using testing::workingState;

// Tenths round half up: 1049 gives 1,0k and 1050 gives 1,1k. From 9950 thousands are whole, and
// the step to M looks at the raw count, so 999500 reads 1000k. Negative counts stay plain digits.
// The last two rows guard the rounding against overflow: max - 50000 is the largest count to which
// half a tenth of a million can still be added in 64 bits, and max itself must round up to ,8M
// without wrapping.
TEST(WorkingText, TokenCounts) {
    const struct {
        qint64 count;
        QString text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,0k"},
        {1049, "1,0k"},
        {1050, "1,1k"},
        {9949, "9,9k"},
        {9950, "10k"},
        {12345, "12k"},
        {999499, "999k"},
        {999500, "1000k"},
        {1000000, "1,0M"},
        {1249999, "1,2M"},
        {1250000, "1,3M"},
        {12345678, "12,3M"},
        {-5, "-5"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808"},
        {std::numeric_limits<qint64>::max(), "9223372036854,8M"},
        {std::numeric_limits<qint64>::max() - 50000, "9223372036854,7M"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTokens(c.count), c.text) << c.count;
}

// Seconds are cut, not rounded: 59999 ms is still 59 s. The second part is padded to two digits,
// as in 754000 ms = 754 s = 12 m 34 s. From one hour on the seconds are dropped, hours do not turn
// into days (90000000 ms is 25 h), and a negative time reads as zero.
TEST(WorkingText, Durations) {
    const struct {
        qint64 ms;
        QString text;
    } cases[] = {
        {-1, "0 s"},
        {0, "0 s"},
        {999, "0 s"},
        {59999, "59 s"},
        {60000, "1 m 00 s"},
        {754000, "12 m 34 s"},
        {3599999, "59 m 59 s"},
        {3600000, "1 h 00 m"},
        {5400000, "1 h 30 m"},
        {90000000, "25 h 00 m"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.ms), c.text) << c.ms;
}

// Orange and still mean that the user has to act; blue and moving mean that work goes on. An
// activity with no text of its own, "idle" or a name not known here, gets the general text.
TEST(WorkingText, Activities) {
    const struct {
        const char* activity;  // as the engine writes it
        QString text;
        QColor color;
        bool moving;
    } cases[] = {
        {"thinking", "Pensando…", lvBlue(), true},
        {"responding", "Respondiendo…", lvBlue(), true},
        {"compacting", "Compactando el chat…", lvBlue(), true},
        {"waitingPermission", "Espera tu permiso", lvOrange(), false},
        {"waitingAnswer", "Espera tu respuesta", lvOrange(), false},
        {"idle", "Trabajando…", lvBlue(), true},
        {"algoNuevo", "Trabajando…", lvBlue(), true},
    };
    for (const auto& c : cases) {
        // Built through the wire decoder, so the unknown name must first decode without an error,
        // which decoded() checks, before its look is compared.
        const ChatState state = decoded<ChatState>(workingState(c.activity));
        const ActivityLook look = activityLook(state.activity);
        EXPECT_EQ(look.text, c.text) << c.activity;
        EXPECT_EQ(look.dotColor, c.color) << c.activity;
        EXPECT_EQ(look.moving, c.moving) << c.activity;
    }
}

// The clock is passed in, which makes the texts exact: 61500 ms before now is 61 whole seconds, 1
// m 01 s. A start five seconds ahead counts as zero, but NaN, infinity and 1e300 of either sign
// give no text at all, since such a difference does not fit a 64-bit count of milliseconds.
TEST(WorkingText, ElapsedTimeAtAGivenNow) {
    const double now = 1'800'000'000'000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> start;
        std::optional<QString> text;
    } cases[] = {
        {now - 61'500, "1 m 01 s"},
        {now - (2 * 3600 + 5 * 60) * 1000.0, "2 h 05 m"},
        {now + 5'000, "0 s"},
        {nan, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedText(c.start, now), c.text) << c.start.value_or(-1);
}

// Zero, negative and absent counts all give an empty text, so there is no tooltip to show before
// the first token.
TEST(WorkingText, StreamedTokensTooltip) {
    const struct {
        std::optional<qint64> tokens;
        QString text;
    } cases[] = {
        {1234, "↓ 1,2k tokens en esta respuesta"},
        {0, ""},
        {-3, ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(streamedTokensTooltip(c.tokens), c.text);
}

// The frame is 5 units wide and 3 high, and the unit is a whole number of pixels. The figures fit
// 4 times the factor, rounded: 1.15 gives 4.6, so 5, and a frame of 25 by 15; 1.3 gives 5.2, so 5
// again.
TEST(WorkingDots, UnitAndFrameFollowTheTextSize) {
    const struct {
        double factor;
        int unit;
        QSize frame;
    } cases[] = {
        {0.9, 4, {20, 12}}, {1.0, 4, {20, 12}}, {1.15, 5, {25, 15}},
        {1.3, 5, {25, 15}}, {1.5, 6, {30, 18}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkingDots::unit(c.factor), c.unit) << c.factor;
        EXPECT_EQ(WorkingDots::frame(c.factor), c.frame) << c.factor;
    }
}

TEST(WorkingDots, StillPlacesMatchTheFigures) {
    const double u = 6;
    const QSizeF canvas(30, 18);
    const QPointF centre(15, 9);
    const struct {
        bool moving;
        std::array<QPointF, 3> offsets;  // in units
        std::array<double, 3> diameters;
    } cases[] = {
        // Waiting for the user: three equal dots in a row.
        {false, {{{-1.5, 0}, {0, 0}, {1.5, 0}}}, {0.85, 0.85, 0.85}},
        // Circling at t = 0, where reduce motion holds them.
        {true, {{{1.6, 0}, {-0.8, -0.303}, {-0.8, 0.303}}}, {0.8, 0.973, 0.627}},
    };
    for (const auto& c : cases) {
        const auto places = WorkingDots::places(c.moving, 0, u, canvas);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(places[k].width(), c.diameters[k] * u, 0.01 * u) << k;
            EXPECT_NEAR(places[k].height(), places[k].width(), 1e-9);
            const QPointF offset = places[k].center() - centre;
            EXPECT_NEAR(offset.x(), c.offsets[k].x() * u, 0.01 * u) << k;
            EXPECT_NEAR(offset.y(), c.offsets[k].y() * u, 0.01 * u) << k;
        }
    }
    // Circling: a third of a turn later each dot stands where the next one stood.
    const auto later = WorkingDots::places(true, 1.6 / 3, u, canvas);
    const auto start = WorkingDots::places(true, 0, u, canvas);
    EXPECT_NEAR(later[0].center().x(), start[1].center().x(), 1e-6);
    EXPECT_NEAR(later[0].center().y(), start[1].center().y(), 1e-6);
}

TEST(WorkingRow, ShowsWhileTheChatWorks) {
    Transcript transcript(
        {testing::chatItem(R"j({"id":"u","at":"","kind":"user","text":"hola"})j")});
    const double now = 1'800'000'000'000.0;
    // A fixed clock keeps the elapsed text from depending on how long the test takes.
    transcript.model.setClock([now] { return now; });
    EXPECT_EQ(transcript.model.rowCount(), 1) << "idle and not running: no working row";

    Json state = workingState("thinking");
    state["runStartedAtMs"] = now - 61'500;
    state["streamedTokens"] = 1234;
    // Null items leave the key out of the event, so the message stays and only the state changes;
    // the second row is therefore the working one.
    transcript.apply(nullptr, state);
    ASSERT_EQ(transcript.model.rowCount(), 2);
    const QModelIndex working = transcript.model.index(1);
    EXPECT_EQ(working.data(ChatTranscriptModel::AutomationIdRole).toString(), "claudeWorking");
    EXPECT_EQ(working.data(Qt::AccessibleTextRole).toString(), "Pensando…, 1 m 01 s");
    EXPECT_EQ(working.data(Qt::ToolTipRole).toString(), "↓ 1,2k tokens en esta respuesta");

    // Waiting for the user without a start: only the text.
    Json waiting = workingState("waitingAnswer");
    // Either sign is enough to show the row, running or an activity other than idle. It takes both
    // being absent, as in the last step, to remove it.
    waiting["running"] = false;
    transcript.apply(nullptr, waiting);
    ASSERT_EQ(transcript.model.rowCount(), 2) << "not running but not idle: still shown";
    EXPECT_EQ(transcript.model.index(1).data(Qt::AccessibleTextRole).toString(),
              "Espera tu respuesta");
    EXPECT_EQ(transcript.model.index(1).data(Qt::ToolTipRole).toString(), "");
    const ChatRowGeometry geometry = transcript.geometry(1);
    // Expects the default text size: a unit of 4, so a frame of 20 by 12.
    EXPECT_EQ(geometry.dots.size(), WorkingDots::frame(1.0));

    transcript.apply(nullptr, testing::idleState());
    EXPECT_EQ(transcript.model.rowCount(), 1);
}

// The dots need three things at once: the row in sight, an activity that moves and reduce motion
// off. The test takes them away one by one. The elapsed time is checked apart, because reduce
// motion must not stop it.
TEST(WorkingRow, DotsMoveOnlyOnScreenWithoutReduceMotion) {
    Transcript transcript({}, workingState("thinking"));
    // Set by hand because a new view starts from the settings file, whose value must not decide
    // this test.
    transcript.view.setReduceMotion(false);
    EXPECT_FALSE(transcript.view.dotsAnimating()) << "not shown yet";
    testing::showAndSettle(&transcript.view);
    EXPECT_TRUE(transcript.view.dotsAnimating());
    EXPECT_TRUE(transcript.view.elapsedTicking());

    transcript.view.setReduceMotion(true);
    EXPECT_FALSE(transcript.view.dotsAnimating());
    EXPECT_TRUE(transcript.view.elapsedTicking()) << "the elapsed time still moves on";
    transcript.view.setReduceMotion(false);

    transcript.apply(nullptr, workingState("waitingPermission"));
    EXPECT_FALSE(transcript.view.dotsAnimating()) << "waiting: the dots stand in a row";
    transcript.apply(nullptr, workingState("responding"));
    EXPECT_TRUE(transcript.view.dotsAnimating());

    // Scrolled out of sight under many rows.
    QList<ChatItem> many;
    // Enough rows to push the working row far below a view 700 pixels high. Each has its own id.
    for (int i = 0; i < 200; ++i)
        many << testing::chatItem(
            QStringLiteral(R"j({"id":"n%1","at":"","kind":"notice","text":"aviso"})j")
                .arg(i)
                .toUtf8()
                .constData());
    Transcript tall(many, workingState("thinking"));
    tall.view.setReduceMotion(false);
    testing::showAndSettle(&tall.view);
    tall.view.scrollToTop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tall.view.dotsAnimating());
    // The rows are measured a batch at a time: the bottom is where it is once all are.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Scrolled again at each poll, since a single call reaches only the bottom known at that
        // moment.
        tall.view.scrollToBottom();
        return tall.view.dotsAnimating();
    }));

    // The first transcript is a separate view, still on screen and responding, so hiding it is
    // what stops both the dots and the ticking.
    transcript.view.hide();
    EXPECT_FALSE(transcript.view.dotsAnimating());
    EXPECT_FALSE(transcript.view.elapsedTicking());
}

TEST(WorkingRow, ReduceMotionComesFromTheSettingsFile) {
    SettingsFile settings;
    // A value already in the file would hide the default, so the key is taken out first: a missing
    // key reads as off.
    settings.remove("reduceMotion");
    EXPECT_FALSE(reduceMotionSetting());
    settings.write("reduceMotion", QStringLiteral("sí"));
    EXPECT_FALSE(reduceMotionSetting()) << "another type reads as off";
    settings.write("reduceMotion", true);
    EXPECT_TRUE(reduceMotionSetting());
    // Made after the write, since the view is expected to hold the setting from its construction.
    Transcript transcript({}, workingState("thinking"));
    EXPECT_TRUE(transcript.view.reduceMotion());
    // Leaves no key behind, or views made later from the same file would start with reduce motion
    // on.
    settings.remove("reduceMotion");
}

}  // namespace
}  // namespace lumvane::app
