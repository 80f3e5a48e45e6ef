#include <gtest/gtest.h>

#include "assistant/cli/scheduled.h"

using lumvane::assistant::cli::Json;
using namespace lumvane::assistant::cli::scheduled_jobs;
namespace ev = lumvane::assistant::cli::event;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 86'400'000;

// The runner's view: bookkeeping plus the pending structured result.
struct Book {
    ScheduledJobs p;
    PendingData data;

    void operator()(const ev::StreamEvent& e, int64_t now = kNow) { p.apply_to(e, data, now); }

    // A scheduling call and its result, with optional structured data.
    void call(const std::string& id, const std::string& tool, Json input, std::string text,
              std::optional<Json> data = std::nullopt, bool error = false, int64_t now = kNow) {
        (*this)(ev::SchedulingToolUse{id, tool, std::move(input)}, now);
        if (data) (*this)(ev::ToolResultData{id, *data}, now);
        (*this)(ev::ToolResult{id, error, std::move(text)}, now);
    }
};

}  // namespace

TEST(ScheduledJobs, Predicates) {
    EXPECT_TRUE(is_tool("CronCreate"));
    EXPECT_TRUE(is_tool("CronDelete"));
    EXPECT_TRUE(is_tool("ScheduleWakeup"));
    EXPECT_FALSE(is_tool("croncreate"));
    EXPECT_FALSE(is_tool("Bash"));

    struct Case {
        const char* value;
        bool result;
    };
    const Case cases[] = {
        {R"({"scheduledFor":1})", true},        {R"({"humanSchedule":"x","a":1})", true},
        {R"({"endedLoopWakeup":false})", true}, {R"({"id":"j"})", true},
        {R"({"id":"j","x":1})", false},         {R"({})", false},
        {R"(["scheduledFor"])", false},         {R"("id")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_result(Json::parse(c.value)), c.result) << c.value;

    Json v{{"p", "  hola \n"}, {"n", 3}};
    EXPECT_EQ(text_of(v, "p"), "hola");
    EXPECT_EQ(text_of(v, "n"), "");
    EXPECT_EQ(text_of(Json::array(), "p"), "");
}

TEST(ScheduledJobs, CronJobs) {
    {  // Text only: the id comes from the result's wording; recurring by default.
        Book l;
        l.call("t1", "CronCreate", {{"prompt", "  revisa  "}, {"cron", " 0 9 * * * "}},
               "Scheduled one-shot task abc123 (at 9:00, session only)");
        ASSERT_EQ(l.p.list.size(), 1u);
        const auto& j = l.p.list[0];
        EXPECT_EQ(j.id, "abc123");
        EXPECT_TRUE(j.recurring);
        EXPECT_TRUE(j.from_cron);
        EXPECT_EQ(j.next_one, std::nullopt);
        EXPECT_EQ(j.prompt, "revisa");
        EXPECT_EQ(j.description, "revisa");
        EXPECT_EQ(j.schedule, "0 9 * * *");
        EXPECT_EQ(j.expiry(), kNow + 7 * kDay);
        EXPECT_TRUE(l.p.pending_tools.empty());
        EXPECT_TRUE(l.p.any_of(kNow + 7 * kDay));
        EXPECT_FALSE(l.p.any_of(kNow + 7 * kDay + 1));
    }
    {  // Same id twice: one job, the later one, at the end.
        Book l;
        l.call("t1", "CronCreate", {{"prompt", "a"}}, "", Json{{"id", "A"}});
        l.call("t2", "CronCreate", {{"prompt", "x"}}, "", Json{{"id", "X"}});
        l.call("t3", "CronCreate", {{"prompt", "b"}}, "", Json{{"id", "A"}});
        ASSERT_EQ(l.p.list.size(), 2u);
        EXPECT_EQ(l.p.list[0].id, "X");
        EXPECT_EQ(l.p.list[1].prompt, "b");
    }
    {  // A one-shot job with a fire time lives 10 minutes past it; recurring, 7 days.
        const int64_t t = kNow + 3'600'000;
        Book l;
        l.call("t1", "CronCreate", {{"prompt", "a"}, {"recurring", true}}, "",
               Json{{"id", "uno"},
                    {"recurring", false},
                    {"nextFireAt", t},
                    {"durable", true},
                    {"humanSchedule", "at 10"}});
        l.call("t2", "CronCreate", {{"prompt", "b"}}, "",
               Json{{"id", "rec"}, {"recurring", true}, {"nextFireAt", t}});
        ASSERT_EQ(l.p.list.size(), 2u);
        EXPECT_EQ(l.p.list[0].expiry(), t + 600'000);
        EXPECT_TRUE(l.p.list[0].durable);
        EXPECT_EQ(l.p.list[0].schedule, "at 10");
        EXPECT_EQ(l.p.list[1].expiry(), kNow + 7 * kDay);
        EXPECT_EQ(l.p.next_expiry(), t + 600'000);
        EXPECT_FALSE(l.p.purge(t + 600'000));
        EXPECT_TRUE(l.p.purge(t + 600'001));
        ASSERT_EQ(l.p.list.size(), 1u);
        EXPECT_EQ(l.p.list[0].id, "rec");
    }
    {  // An error registers nothing and forgets the call.
        Book l;
        l.call("t1", "CronCreate", {{"prompt", "a"}}, "Scheduled recurring job zz (x", {}, true);
        EXPECT_TRUE(l.p.list.empty());
        EXPECT_TRUE(l.p.pending_tools.empty());
    }
    {  // Data of another call is dropped; the text result stands alone.
        Book l;
        l(ev::SchedulingToolUse{"a", "CronCreate", {{"prompt", "pa"}}});
        l(ev::SchedulingToolUse{"b", "CronCreate", {{"prompt", "pb"}}});
        l(ev::ToolResultData{"a", {{"id", "de-a"}}});
        l(ev::ToolResult{"b", false, "Scheduled recurring job zz (every hour)"});
        ASSERT_EQ(l.p.list.size(), 1u);
        EXPECT_EQ(l.p.list[0].id, "zz");
        EXPECT_FALSE(l.data);
        EXPECT_EQ(l.p.pending_tools.count("a"), 1u);
        // Data for a call that is not pending is not kept at all.
        l(ev::ToolResultData{"nadie", {{"id", "x"}}});
        EXPECT_FALSE(l.data);
    }
    {  // Deleting by id, and a delete that ends the loop.
        Book l;
        l.call("t1", "CronCreate", {{"prompt", "a"}}, "", Json{{"id", "A"}});
        l.call("w", "ScheduleWakeup", {{"prompt", "/loop"}}, "", Json{{"scheduledFor", kNow}});
        l.call("d", "CronDelete", {{"id", "A"}}, "Deleted");
        EXPECT_TRUE(l.p.list.empty());
        EXPECT_TRUE(l.p.loop);
        l.call("d2", "CronDelete", {{"id", "otro"}}, "", Json{{"endedLoopWakeup", true}});
        EXPECT_FALSE(l.p.loop);
        EXPECT_TRUE(l.p.loop_handled);
    }
}

TEST(ScheduledJobs, Wakeups) {
    {  // Text only: "in 90s" fires 90,000 ms from now.
        Book l;
        l.call("w1", "ScheduleWakeup", {{"prompt", " /loop mira "}, {"reason", "esperar CI"}},
               "Done. Next wakeup scheduled for 10:00 (in 90s).");
        ASSERT_TRUE(l.p.loop);
        EXPECT_EQ(l.p.loop->id, "w1");
        EXPECT_EQ(l.p.loop->next_one, kNow + 90'000);
        EXPECT_EQ(l.p.loop->prompt, "/loop mira");
        EXPECT_EQ(l.p.loop->description, "esperar CI");
        EXPECT_FALSE(l.p.loop->recurring || l.p.loop->from_cron || l.p.loop->fallback);
        EXPECT_TRUE(l.p.loop_handled);
        // A stopped result ends the loop.
        l.call("w2", "ScheduleWakeup", {{"prompt", "x"}}, "", Json{{"stopped", true}});
        EXPECT_FALSE(l.p.loop);
    }
    struct Case {
        const char* name;
        std::string text;
        std::optional<Json> data;
        std::optional<int64_t> next_one;
    };
    const Case cases[] = {
        {"structured", "", Json{{"scheduledFor", kNow + 5}}, kNow + 5},
        {"structured without a time", "Next wakeup scheduled for x (in 5s)", Json{{"a", 1}},
         std::nullopt},
        {"structured zero", "", Json{{"scheduledFor", 0}}, std::nullopt},
        {"wording not matched", "Wakeup in 5 seconds", std::nullopt, std::nullopt},
        {"seconds overflow", "Next wakeup scheduled for x (in 99999999999999999999s)", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        Book l;
        l.call("w0", "ScheduleWakeup", {{"prompt", "p"}}, "", Json{{"scheduledFor", kNow}});
        l.call("w1", "ScheduleWakeup", {{"prompt", "p"}}, c.text, c.data);
        EXPECT_EQ(l.p.loop ? l.p.loop->next_one : std::nullopt, c.next_one) << c.name;
        EXPECT_TRUE(l.p.loop_handled) << c.name;
    }
}

TEST(ScheduledJobs, Fires) {
    {  // A loop fire must match the pending wakeup's time.
        Book l;
        l.call("w", "ScheduleWakeup", {{"prompt", "/loop"}}, "", Json{{"scheduledFor", 500}});
        l(ev::ScheduledFire{true, 501});
        EXPECT_TRUE(l.p.loop);
        EXPECT_FALSE(l.p.loop_fired);
        l(ev::ScheduledFire{true, 500});
        EXPECT_FALSE(l.p.loop);
        EXPECT_TRUE(l.p.loop_fired);
    }
    {  // "  /loop x" fires with no new wakeup this turn: the fallback keeps the run waiting.
        Book l;
        l.call("w", "ScheduleWakeup", {{"prompt", "  /loop x"}}, "", Json{{"scheduledFor", 9}});
        l(ev::Finished{});
        l(ev::ScheduledFire{true, std::nullopt});
        EXPECT_TRUE(l.p.loop_fired);
        l(ev::Finished{}, kNow + 1);
        ASSERT_TRUE(l.p.loop);
        EXPECT_EQ(l.p.loop->id, "respaldo");
        EXPECT_TRUE(l.p.loop->fallback);
        EXPECT_EQ(l.p.loop->description,
                  "El bucle sigue: Claude Code volverá a mirar por su cuenta.");
        EXPECT_EQ(l.p.loop->prompt, "");
        EXPECT_EQ(l.p.loop->expiry(), kNow + 1 + 4'200'000);
        EXPECT_FALSE(l.p.loop_fired || l.p.loop_handled);
        // The fallback fires whatever time the fire carries, and the loop goes on.
        l(ev::ScheduledFire{true, 12345});
        EXPECT_FALSE(l.p.loop);
        EXPECT_TRUE(l.p.loop_fired);
    }
    {  // A new wakeup during the turn: no fallback.
        Book l;
        l.call("w", "ScheduleWakeup", {{"prompt", "/loop x"}}, "", Json{{"scheduledFor", 9}});
        l(ev::Finished{});
        l(ev::ScheduledFire{true, 9});
        l.call("w2", "ScheduleWakeup", {{"prompt", "/loop x"}}, "", Json{{"scheduledFor", 99}});
        l(ev::Finished{});
        ASSERT_TRUE(l.p.loop);
        EXPECT_EQ(l.p.loop->id, "w2");
    }
    {  // A wakeup whose prompt is no loop ends the loop when it fires.
        Book l;
        l.call("w", "ScheduleWakeup", {{"prompt", "mira"}}, "", Json{{"scheduledFor", 9}});
        l(ev::ScheduledFire{true, 9});
        l(ev::Finished{});
        EXPECT_FALSE(l.p.loop);
    }
    {  // A cron fire: the earliest due job, else the oldest one-shot without a time.
        Book l;
        l.call("a", "CronCreate", {{"prompt", "a"}}, "",
               Json{{"id", "A"}, {"recurring", false}, {"nextFireAt", kNow + 30'000}});
        l.call("b", "CronCreate", {{"prompt", "b"}}, "",
               Json{{"id", "B"}, {"recurring", true}, {"nextFireAt", kNow - 5'000}});
        l.call("c", "CronCreate", {{"prompt", "c"}}, "", Json{{"id", "C"}, {"recurring", false}},
               false, kNow - 10);
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.list.size(), 3u);
        EXPECT_EQ(l.p.list[1].next_one, std::nullopt);  // B recurs: it stays
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.list.size(), 2u);  // A, due within a minute, leaves
        EXPECT_EQ(l.p.list[0].id, "B");
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.list.size(), 1u);  // C, the one-shot without a time
        l(ev::ScheduledFire{false, std::nullopt});
        EXPECT_EQ(l.p.list.size(), 1u);
    }
    {  // A replayed prompt: the wakeup first, else the first job with that prompt.
        Book l;
        l.call("a", "CronCreate", {{"prompt", "mira"}}, "",
               Json{{"id", "A"}, {"recurring", false}});
        l.call("w", "ScheduleWakeup", {{"prompt", "mira"}}, "", Json{{"scheduledFor", 9}});
        l(ev::UserMessageReceived{"  mira\n", std::nullopt});
        EXPECT_FALSE(l.p.loop);
        EXPECT_EQ(l.p.list.size(), 1u);
        l(ev::UserMessageReceived{"   ", std::nullopt});
        EXPECT_EQ(l.p.list.size(), 1u);
        l(ev::UserMessageReceived{"mira", std::nullopt});
        EXPECT_TRUE(l.p.list.empty());
    }
    {  // Nothing pending.
        ScheduledJobs p;
        EXPECT_EQ(p.next_expiry(), std::nullopt);
        EXPECT_FALSE(p.any_of(kNow));
        EXPECT_FALSE(p.purge(kNow));
    }
}
