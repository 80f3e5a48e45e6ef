#pragma once
// The runner's picture of the work the assistant program scheduled for later
// (jobs of "CronCreate", wakeups of "ScheduleWakeup"): learnt from its tool
// calls and results, forgotten when deleted, fired or expired. Plain state,
// kept under the runner's mutex; "now" is always passed in (whole
// milliseconds since the Unix epoch).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vector>
#include "base/pattern.h"

#include "assistant/cli/event.h"
#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::scheduled_jobs {

// Description of the fallback wakeup the runner makes itself.
inline constexpr std::string_view kFallbackDescription =
    "El bucle sigue: Claude Code volverá a mirar por su cuenta.";
inline constexpr std::string_view kFallbackId = "respaldo";

inline constexpr int64_t kFallbackLifeMs = 4'200'000;   // 70 minutes
inline constexpr int64_t kGraceOnceMs = 600'000;        // 10 minutes
inline constexpr int64_t kUntimedLifeMs = 604'800'000;  // 7 days
inline constexpr int64_t kFireMarginMs = 60'000;

// One scheduled job or wakeup.
struct Scheduled {
    std::string id;
    std::optional<std::string> schedule;
    std::string description;
    std::string prompt;
    std::optional<int64_t> next_one;
    int64_t created = 0;
    bool from_cron = false;
    bool recurring = false;
    bool durable = false;
    bool fallback = false;

    // The instant after which the job no longer keeps the runner waiting; it
    // is live at t while caducidad() >= t.
    int64_t expiry() const;

    bool operator==(const Scheduled&) const = default;
};

// A scheduling tool call whose result has not arrived yet.
struct PendingTool {
    std::string name;
    Json input;

    bool operator==(const PendingTool&) const = default;
};

// The structured result of a pending call (tool-use id, data), waiting for
// its text result; the runner keeps it beside `ScheduledJobs`.
using PendingData = std::optional<std::pair<std::string, Json>>;

struct ScheduledJobs {
    std::map<std::string, PendingTool> pending_tools;
    std::optional<Scheduled> loop;  // the one pending loop wakeup
    std::vector<Scheduled> list;    // "CronCreate" jobs in registration order
    bool loop_fired = false;        // a loop wakeup fired this turn and the loop goes on
    bool loop_handled = false;      // this turn the loop was rescheduled or ended

    // Something is live at `now`.
    bool any_of(int64_t now) const;
    // Drops what expired before `now`; true when anything was dropped.
    bool purge(int64_t now);
    // The smallest expiry, when anything is pending.
    std::optional<int64_t> next_expiry() const;
    // Job `index` of `list` fired: a recurring job forgets its next time,
    // any other leaves.
    void fired(size_t index);
    // Applies a "CronCreate" result (`data` null when there is none).
    void cron(const Json& input, const Json* data, std::string_view text, int64_t now);
    // Applies a "ScheduleWakeup" result (`data` null when there is none).
    void wake(std::string_view tool_use_id, const Json& input, const Json* data,
              std::string_view text, int64_t now);

    // Feeds one stream event; events other than SchedulingToolUse,
    // ToolResultData, ToolResult, ScheduledFire, UserMessageReceived and
    // Finished change nothing.
    void apply_to(const event::StreamEvent& event, PendingData& pending_data, int64_t now);

    bool operator==(const ScheduledJobs&) const = default;
};

// "CronCreate", "CronDelete" or "ScheduleWakeup", exactly.
bool is_tool(std::string_view name);

// A user record's "tool_use_result" that a scheduling tool made: an object
// with "scheduledFor", "humanSchedule" or "endedLoopWakeup", or whose only
// member is "id".
bool is_result(const Json& value);

// Member `key` as text, trimmed (Unicode white space); "" when missing.
std::string text_of(const Json& value, std::string_view key);

// The two patterns searched in scheduling results, compiled once per process.
namespace regex {
// Capture 1: the job id of a "CronCreate" result.
const lumvane::base::Pattern& cron_id();
// Capture 1: the delay in seconds of a "ScheduleWakeup" result.
const lumvane::base::Pattern& wake_at();
}  // namespace regex

}  // namespace lumvane::assistant::cli::scheduled_jobs
