/*
 * Follows the jobs a program schedules for itself, a list of cron jobs and at most one loop
 * wake-up, by reading its events. A scheduling tool use is remembered by id, its structured data
 * may follow, and the tool result then adds or removes a job. Fires and user messages use jobs up,
 * and the end of a turn may leave a fallback loop. The expiry queries take the current time in
 * milliseconds from the caller, so this code reads no clock.
 */
#include "assistant/cli/scheduled.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/text.h"

namespace lumvane::assistant::cli::scheduled_jobs {

namespace {

// Saturating sum: expiries far in the future stay in the future.
int64_t add_up(int64_t a, int64_t b) {
    int64_t r;
    // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
    // limit to return.
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return r;
}

// Missing and blank text both give nullopt, so callers have one case to test.
std::optional<std::string> trimmed(std::optional<std::string_view> t) {
    if (!t) return std::nullopt;
    auto r = lumvane::base::trim(*t);
    if (r.empty()) return std::nullopt;
    return std::string(r);
}

bool loop_starts(std::string_view prompt) {
    prompt = lumvane::base::trim_start(prompt);
    return prompt.starts_with("/loop") || prompt.starts_with("<<autonomous-loop");
}

}  // namespace

// A fallback loop and a job without a known single fire time live for a fixed span from their
// creation. A one-shot job with a known time lives until that time plus a grace period. Recurring
// jobs count from creation even if next_one is set.
int64_t Scheduled::expiry() const {
    if (fallback) return add_up(created, kFallbackLifeMs);
    if (next_one && !recurring) return add_up(*next_one, kGraceOnceMs);
    return add_up(created, kUntimedLifeMs);
}

// An expiry equal to now still counts. purge drops only those below now, so whatever survives a
// purge makes this true for the same now.
bool ScheduledJobs::any_of(int64_t now) const {
    if (loop && loop->expiry() >= now) return true;
    return std::any_of(list.begin(), list.end(),
                       [&](const Scheduled& p) { return p.expiry() >= now; });
}

bool ScheduledJobs::purge(int64_t now) {
    bool change = false;
    if (loop && loop->expiry() < now) {
        loop.reset();
        change = true;
    }
    size_t before = list.size();
    std::erase_if(list, [&](const Scheduled& p) { return p.expiry() < now; });
    return change || list.size() != before;
}

// Returns the earliest expiry of the loop and the list together, or nothing when both are empty.
std::optional<int64_t> ScheduledJobs::next_expiry() const {
    std::optional<int64_t> smaller;
    auto view = [&](const Scheduled& p) {
        int64_t c = p.expiry();
        if (!smaller || c < *smaller) smaller = c;
    };
    if (loop) view(*loop);
    for (const auto& p : list) view(p);
    return smaller;
}

// A recurring job stays but loses its known time, so the next search by time skips it. A one-shot
// job is removed. An index out of range is ignored.
void ScheduledJobs::fired(size_t index) {
    if (index >= list.size()) return;
    if (list[index].recurring) {
        list[index].next_one.reset();
    } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void ScheduledJobs::cron(const Json& input, const Json* data, std::string_view text, int64_t now) {
    const Json empty_;
    const Json& d = data ? *data : empty_;
    std::string id;
    // The structured data is preferred, and the result's text is the second source. Without an id
    // nothing is stored, since a later CronDelete could not name the job.
    if (auto t = json::text(d, "id")) {
        id = std::string(*t);
    } else if (auto c = regex::cron_id().capture(text)) {
        id = std::string(*c);
    } else {
        return;
    }
    Scheduled job;
    job.id = id;
    // The data wins over the call's input, and a job counts as recurring when neither says.
    job.recurring =
        json::boolean(d, "recurring").value_or(json::boolean(input, "recurring").value_or(true));
    auto schedule = json::text(d, "humanSchedule");
    job.schedule = trimmed(schedule ? schedule : json::text(input, "cron"));
    job.prompt = text_of(input, "prompt");
    job.description = job.prompt;
    // Zero or a negative time is treated as unknown.
    if (auto n = json::integer(d, "nextFireAt"); n && *n >= 1) job.next_one = n;
    job.durable = json::is_true(d, "durable");
    job.created = now;
    job.from_cron = true;
    // A job that comes again with the same id replaces the old one instead of standing twice.
    std::erase_if(list, [&](const Scheduled& p) { return p.id == id; });
    list.push_back(std::move(job));
}

void ScheduledJobs::wake(std::string_view tool_use_id, const Json& input, const Json* data,
                         std::string_view text, int64_t now) {
    // Ends the loop on purpose. Setting loop_handled keeps the end of the turn from putting a
    // fallback in its place.
    auto loop_end = [&] {
        loop_handled = true;
        loop.reset();
    };
    int64_t when;
    if (data) {
        auto scheduled = json::integer(*data, "scheduledFor");
        // Once data is present the text is not consulted: a stopped wake-up or a missing time ends
        // the loop.
        if (json::is_true(*data, "stopped") || !scheduled) return loop_end();
        when = *scheduled;
    } else {
        auto digits_of = regex::wake_at().capture(text);
        int64_t seconds = 0;
        if (!digits_of) return loop_end();
        auto [p, ec] =
            std::from_chars(digits_of->data(), digits_of->data() + digits_of->size(), seconds);
        // The pattern lets only digits through, so what fails here is a number too large for 64
        // bits.
        if (ec != std::errc() || p != digits_of->data() + digits_of->size()) return loop_end();
        int64_t ms;
        if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms)) {
            ms = std::numeric_limits<int64_t>::max();
        }
        // With now at 1,000,000 and 90 seconds in the text, the wake-up falls at 1,090,000.
        // Products and sums that overflow stay at the maximum.
        when = add_up(now, ms);
    }
    loop_handled = true;
    if (when <= 0) {
        loop.reset();
        return;
    }
    Scheduled w;
    w.id = std::string(tool_use_id);
    w.next_one = when;
    w.prompt = text_of(input, "prompt");
    w.description = text_of(input, "reason");
    if (w.description.empty()) w.description = w.prompt;
    w.created = now;
    loop = std::move(w);
}

void ScheduledJobs::apply_to(const event::StreamEvent& event, PendingData& pending_data,
                             int64_t now) {
    using namespace event;
    if (auto* e = std::get_if<SchedulingToolUse>(&event)) {
        if (is_tool(e->name)) pending_tools[e->id] = {e->name, e->input};
    } else if (auto* e = std::get_if<ToolResultData>(&event)) {
        if (pending_tools.count(e->tool_use_id)) {
            // Holds one result's data at a time; emplace replaces what was there.
            pending_data.emplace(e->tool_use_id, e->data);
        }
    } else if (auto* e = std::get_if<ToolResult>(&event)) {
        // Emptied by the next tool result even if that belongs to another call, so data never
        // waits for a later one. It is used only when the ids match and it is an object.
        PendingData taken = std::exchange(pending_data, std::nullopt);
        const Json* data = taken && taken->first == e->tool_use_id && taken->second.is_object()
                               ? &taken->second
                               : nullptr;
        auto it = pending_tools.find(e->tool_use_id);
        if (it == pending_tools.end()) return;
        PendingTool call = std::move(it->second);
        pending_tools.erase(it);
        // A failed call changes no job, but its pending entry is already gone by this point.
        if (e->is_error) return;
        if (call.name == "CronCreate") {
            cron(call.input, data, e->text, now);
        } else if (call.name == "CronDelete") {
            std::optional<std::string_view> id;
            if (data) id = json::text(*data, "id");
            if (!id) id = json::text(call.input, "id");
            const std::string erase_item(id.value_or(""));
            std::erase_if(list, [&](const Scheduled& p) { return p.id == erase_item; });
            if (data && json::is_true(*data, "endedLoopWakeup")) {
                loop_handled = true;
                loop.reset();
            }
        } else if (call.name == "ScheduleWakeup") {
            wake(e->tool_use_id, call.input, data, e->text, now);
        }
    } else if (auto* e = std::get_if<ScheduledFire>(&event)) {
        if (e->loop_wakeup) {
            if (!loop) return;
            // A fire for another time than the stored one belongs to a wake-up since replaced, so
            // the current loop stays. A fallback has no known time and is exempt.
            if (!loop->fallback && e->scheduled_for && loop->next_one != e->scheduled_for) {
                return;
            }
            Scheduled w = std::move(*loop);
            loop.reset();
            // Remembers that a loop is running in this turn. If nothing schedules or ends it
            // before Finished, a fallback is stored.
            loop_fired = w.fallback || loop_starts(w.prompt);
            loop_handled = false;
            return;
        }
        std::optional<size_t> chosen;
        // The event names no job, so the earliest known time up to now plus the margin is chosen.
        // Of 40, 20 and 30 within the limit, 20 wins, and equal times keep the first.
        const int64_t limit = add_up(now, kFireMarginMs);
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& s = list[i].next_one;
            if (s && *s <= limit && (!chosen || *s < *list[*chosen].next_one)) chosen = i;
        }
        // With no timed match, the oldest one-shot job without a known time is taken. If there is
        // none, nothing changes.
        if (!chosen) {
            for (size_t i = 0; i < list.size(); ++i) {
                const auto& p = list[i];
                if (!p.recurring && !p.next_one && (!chosen || p.created < list[*chosen].created)) {
                    chosen = i;
                }
            }
        }
        if (chosen) fired(*chosen);
    } else if (auto* e = std::get_if<UserMessageReceived>(&event)) {
        std::string_view text = lumvane::base::trim(e->text);
        if (text.empty()) return;
        // A message equal to a stored prompt counts as that job firing. The loop is tried before
        // the list, and one job at most is used up.
        if (loop && loop->prompt == text) {
            loop.reset();
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].prompt == text) return fired(i);
        }
    } else if (std::holds_alternative<Finished>(event)) {
        // The loop fired in this turn and was neither renewed nor ended, so a fallback keeps the
        // run waiting for a limited time.
        if (loop_fired && !loop_handled && !loop) {
            Scheduled r;
            r.id = std::string(kFallbackId);
            r.description = std::string(kFallbackDescription);
            r.created = now;
            r.fallback = true;
            loop = std::move(r);
        }
        // Both flags describe a single turn and start again from false.
        loop_fired = false;
        loop_handled = false;
    }
}

bool is_tool(std::string_view name) {
    return name == "CronCreate" || name == "CronDelete" || name == "ScheduleWakeup";
}

bool is_result(const Json& value) {
    if (!value.is_object()) return false;
    if (value.contains("scheduledFor") || value.contains("humanSchedule") ||
        value.contains("endedLoopWakeup")) {
        return true;
    }
    // An id is too common a field to prove anything beside others, so it counts only when it
    // stands alone.
    return value.size() == 1 && value.contains("id");
}

std::string text_of(const Json& value, std::string_view key) {
    auto t = json::text(value, key);
    return t ? std::string(lumvane::base::trim(*t)) : std::string();
}

namespace regex {

const lumvane::base::Pattern& cron_id() {
    // Built on first use and then shared. From "Scheduled recurring job ab12 (" it captures ab12.
    static const lumvane::base::Pattern patron(
        R"(Scheduled (?:recurring job|one-shot task) (\S+) \()");
    return patron;
}

const lumvane::base::Pattern& wake_at() {
    // Captures the seconds: "Next wakeup scheduled for 10:05 (in 300s)" gives 300.
    static const lumvane::base::Pattern patron(R"(Next wakeup scheduled for [^(]*\(in (\d+)s\))");
    return patron;
}

}  // namespace regex

}  // namespace lumvane::assistant::cli::scheduled_jobs
