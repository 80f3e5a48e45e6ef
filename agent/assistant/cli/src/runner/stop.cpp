// Timers, stopping and the queries the engine makes between turns.
#include <signal.h>

#include <algorithm>

#include "assistant/cli/runner/claude_runner.h"
#include "assistant/cli/runner/lines.h"

namespace lumvane::assistant::cli::runner {

// Arms a one-time check: the count read now is compared after durations.silence, and a single new
// event in between, say 7 becoming 8, cancels the closing.
void ClaudeRunner::close_if_silent() const {
    uint64_t seen;
    {
        std::lock_guard lock(in_->mutex);
        seen = in_->state.events;
    }
    // The task outlives this call, so it is given a copy of the runner instead of this.
    auto runner = *this;
    with_runtime([runner, seen](const rt::Handle& h) {
        h.spawn([](ClaudeRunner runner, uint64_t seen) -> rt::Async<void> {
            co_await rt::sleep(runner.in_->durations.silence);
            bool close = false;
            {
                std::lock_guard lock(runner.in_->mutex);
                auto& e = runner.in_->state;
                if (e.events == seen) {
                    // Queued messages are dropped and new ones refused under the lock that
                    // confirmed the silence, so both changes are seen together.
                    e.queued.clear();
                    e.accepts = false;
                    close = true;
                }
            }
            // The decision leaves the block in a flag, so that close_input is called without the
            // mutex held.
            if (close) runner.close_input();
        }(runner, seen));
    });
}

namespace {

// The verdict of one pass. Review is the only one that keeps the loop in watch going. Scheduled
// hands over to a new timer, Remains leaves the input open, Nothing ends it, and End finds nothing
// to watch.
enum class Decision { End, Review, Scheduled, Remains, Nothing };

// The result of review, copied out under the lock so that watch can send and call back after it is
// released.
struct ReviewPass {
    Decision decision = Decision::End;
    // Tells watch that expired jobs were removed, so on_change is called even if the run goes on
    // waiting.
    bool purged = false;
    std::optional<rt::Sender<Write>> input;
    std::function<void()> on_change;
};

// One look at a quiet turn: whether anything is still worth waiting for. Kept
// apart from the coroutine below, whose frame GCC 12 cannot describe for the
// debugger when the decision is made inline.
ReviewPass review(Internal& in) {
    ReviewPass r;
    std::lock_guard lock(in.mutex);
    auto& e = in.state;
    r.on_change = e.on_change;
    const int64_t now = now_ms();
    // Without a running child, an open input or a wait in force, the watcher has no work left, so
    // this comes before the other tests.
    if (!e.in_progress || !e.input || !e.waiting_for) {
        r.decision = Decision::End;
    } else if (e.busy || !e.queued.empty()) {
        r.decision = Decision::Review;
    } else {
        r.purged = e.scheduled_jobs.purge(now);
        // Asked after the purge, so what counts here is a job that has not expired.
        if (e.scheduled_jobs.any_of(now)) {
            r.decision = Decision::Scheduled;
        } else if (!e.live_tasks.empty() || !e.background.empty() || e.persistent) {
            // Live tasks, background work or a persistent program keep the input open without a
            // timer.
            r.decision = Decision::Remains;
        } else {
            r.decision = Decision::Nothing;
            e.waiting_for = false;
            e.accepts = false;
            e.queued.clear();
            // The sender moves into the result. The state is left without one, so accepts_messages
            // answers false.
            r.input = std::exchange(e.input, std::nullopt);
        }
    }
    return r;
}

// The watcher's loop, once the turn is quiet.
rt::Async<void> watch(ClaudeRunner runner, std::chrono::milliseconds delay) {
    // The reference is used across sleeps, which is why the runner comes by value and stays in the
    // coroutine frame.
    auto& in = *runner.internal();
    co_await rt::sleep(delay);
    for (;;) {
        ReviewPass r = review(in);
        switch (r.decision) {
            case Decision::End:
                co_return;
            case Decision::Review:
                co_await rt::sleep(in.durations.review_pass);
                continue;
            case Decision::Scheduled:
                if (r.purged && r.on_change) r.on_change();
                // This arms the next watch and aborts the stored one, which may be the task
                // running here. Work placed after it might not be done.
                runner.watch_wait(ClaudeRunner::Watch::OnExpiry);
                co_return;
            case Decision::Remains:
                if (r.purged && r.on_change) r.on_change();
                co_return;
            case Decision::Nothing:
                if (r.input) r.input->send({Write::End{}});
                if (r.on_change) r.on_change();
                co_return;
        }
    }
}

}  // namespace

// Keeps one pending watch per state. InFifteen uses initial_wait; OnExpiry aims at the earliest
// expiry of the scheduled jobs and arms nothing when there is none.
void ClaudeRunner::watch_wait(Watch mode) const {
    std::optional<rt::Task> old;
    std::optional<std::chrono::milliseconds> delay;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->state;
        old = std::exchange(e.wait, std::nullopt);
        if (mode == Watch::InFifteen) {
            delay = in_->durations.initial_wait;
        } else if (auto next_at = e.scheduled_jobs.next_expiry()) {
            // For an expiry 5,000 ms ahead the wait is 5,000 plus the margin, and for one already
            // past just the margin. The cap is 2^32 - 1 ms.
            int64_t ms = std::clamp<int64_t>(*next_at - now_ms(), 0, 4'294'967'295);
            // purge removes a job only once its expiry lies before now, so waking on the exact
            // millisecond would still find it. The margin moves the look past that point.
            delay = std::chrono::milliseconds(ms) + in_->durations.expiry_margin;
        }
    }
    if (old) old->abort();
    if (!delay) return;
    auto runner = *this;
    with_runtime([&](const rt::Handle& h) {
        auto task = h.spawn(watch(runner, *delay));
        std::optional<rt::Task> other_one;
        {
            std::lock_guard lock(in_->mutex);
            // Two calls can run at the same time, because the mutex is released between taking the
            // old task and storing the new. The later one aborts the task that the earlier one
            // stored.
            other_one = std::exchange(in_->state.wait, task);
        }
        if (other_one) other_one->abort();
    });
}

// The first call sets the flag and signals the child; later ones return early, so the signal
// sequence is not started twice. halt is called after the lock ends because its task locks the
// same mutex.
void ClaudeRunner::stop() const {
    std::optional<uint32_t> pid;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->state;
        if (e.stop) return;
        e.stop = true;
        if (e.in_progress) pid = e.pid;
    }
    if (pid) halt(*this, *pid);
}

// SIGINT goes out before this returns. The two stronger signals follow from a task, which gives
// the program until_sigterm and then until_sigkill to end by itself.
void halt(const ClaudeRunner& runner, uint32_t pid) {
    // kill takes a negative number as a process group, so processes the child started in its group
    // are reached too.
    const pid_t group = -static_cast<pid_t>(pid);
    ::kill(group, SIGINT);
    runner.with_runtime([&](const rt::Handle& h) {
        h.spawn([](ClaudeRunner runner, uint32_t pid) -> rt::Async<void> {
            auto& in = *runner.internal();
            // Signals go only while the same child still runs: its group id
            // could be reused once it was reaped.
            auto continues = [&] {
                std::lock_guard lock(in.mutex);
                // The pid is compared as well, so a different child started later on the same
                // state is left alone.
                return in.state.in_progress && in.state.pid == pid;
            };
            co_await rt::sleep(in.durations.until_sigterm);
            if (!continues()) co_return;
            ::kill(-static_cast<pid_t>(pid), SIGTERM);
            co_await rt::sleep(in.durations.until_sigkill);
            if (!continues()) co_return;
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        }(runner, pid));
    });
}

// Looks for an equal text, so two identical messages cannot be told apart.
bool ClaudeRunner::is_queued(const std::string& text) const {
    std::lock_guard lock(in_->mutex);
    const auto& queue = in_->state.queued;
    return std::find(queue.begin(), queue.end(), text) != queue.end();
}

bool ClaudeRunner::is_persistent() const {
    std::lock_guard lock(in_->mutex);
    return in_->state.persistent;
}

bool ClaudeRunner::is_waiting() const {
    std::lock_guard lock(in_->mutex);
    return in_->state.waiting_for;
}

// The flag alone is not enough: the sender can be gone as well, once it was taken to end the
// input.
bool ClaudeRunner::accepts_messages() const {
    std::lock_guard lock(in_->mutex);
    return in_->state.accepts && in_->state.input.has_value();
}

// The exchange empties the list under the lock, so a text added later waits for the next call.
std::vector<std::string> ClaudeRunner::take_discarded() const {
    std::lock_guard lock(in_->mutex);
    return std::exchange(in_->state.discarded_ones, {});
}

// Does nothing while the program is persistent or background work is awaited, since closing the
// input would cut them off.
void ClaudeRunner::stop_waiting_for_suggestion() const {
    {
        std::lock_guard lock(in_->mutex);
        if (in_->state.persistent || in_->state.waiting_for) return;
    }
    close_input();
}

bool ClaudeRunner::is_running() const {
    std::lock_guard lock(in_->mutex);
    return in_->state.in_progress;
}

std::optional<uint32_t> ClaudeRunner::pid() const {
    std::lock_guard lock(in_->mutex);
    return in_->state.pid;
}

RunStream::RunStream(rt::Receiver<Item> receiver, ClaudeRunner runner,
                     std::shared_ptr<std::atomic<bool>> finished)
    : receiver_(std::move(receiver)), runner_(std::move(runner)), finished_(std::move(finished)) {}

// runner_ is emptied by hand because a moved-from optional still counts as holding a value. The
// source can then be destroyed without stopping the run.
RunStream::RunStream(RunStream&& o) noexcept
    : receiver_(std::move(o.receiver_)),
      runner_(std::exchange(o.runner_, std::nullopt)),
      finished_(std::move(o.finished_)) {}

RunStream::~RunStream() {
    // A stream given up before finished_ is set takes the program down with it. The two null tests
    // cover a stream that was moved from.
    if (runner_ && finished_ && !finished_->load()) runner_->stop();
}

rt::Async<std::optional<Item>> RunStream::next_event() {
    return receiver_.recv();
}

}  // namespace lumvane::assistant::cli::runner
