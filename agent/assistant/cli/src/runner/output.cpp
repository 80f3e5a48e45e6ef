// The output task: events from the program's output, the state they keep,
// the end of each turn and the end of the run.
#include "output.h"

#include <algorithm>

#include "assistant/cli/runner/lines.h"
#include "base/text.h"

namespace lumvane::assistant::cli::runner {

namespace ev = event;

// A run counts as resumed with a prompt only if both are there; event needs this to tell a foreign
// turn from the one asked for.
Output::Output(ClaudeRunner runner, const RunRequest& request, rt::Sender<Item> channel,
               std::shared_ptr<std::atomic<bool>> finished)
    : runner_(std::move(runner)),
      gate_(request.gate),
      asks_suggestions_(request.prompt_suggestions),
      channel_(std::move(channel)),
      finished_(std::move(finished)),
      resumes_with_prompt_(request.resume.has_value() && !request.prompt.empty()) {}

// Cuts the output into lines whatever the chunk borders. Chunks "ab" and "c\nd" give the line
// "abc" and leave "d" in pending_ for the next chunk or for end.
void Output::output(std::string_view chunk) {
    for (;;) {
        auto end = chunk.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(chunk);
            return;
        }
        // With nothing pending the line is read straight from the chunk, without a copy.
        if (pending_.empty()) {
            line(chunk.substr(0, end));
        } else {
            pending_.append(chunk.substr(0, end));
            std::string complete = std::move(pending_);
            // A moved-from string has no specified content, so it is cleared before reuse.
            pending_.clear();
            line(complete);
        }
        chunk.remove_prefix(end + 1);
    }
}

// Keeps only the last kSavedErrors bytes of the error output. With a limit of 10, 8 bytes held and
// 5 new, the oldest 3 go. The cut may split a character, which end repairs with lossy_utf8.
void Output::errors(std::string_view chunk) {
    if (chunk.size() >= kSavedErrors) {
        errors_.assign(chunk.substr(chunk.size() - kSavedErrors));
        return;
    }
    errors_.append(chunk);
    if (errors_.size() > kSavedErrors) errors_.erase(0, errors_.size() - kSavedErrors);
}

// Empty lines, broken JSON and values that are not objects are skipped without an event. The gate
// sees a record first, and what it takes yields no events; any other record may yield several,
// handled in order.
void Output::line(std::string_view text) {
    if (text.empty()) return;
    Json record = Json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return;
    if (gate_ && gate_line(record)) return;
    for (auto& e : ev::parse(record)) event(std::move(e));
}

// The engine's gate: the program's answer to its registration, and the
// program's calls of its hook, answered here at once. A call the gate
// cannot judge is answered with an error, which the program takes as a
// refusal.
bool Output::gate_line(const Json& record) {
    const std::optional<std::string_view> kind = json::text(record, "type");
    if (kind == "control_request") {
        const Json* request = json::object(record, "request");
        const std::optional<std::string_view> id = json::text(record, "request_id");
        // Other control requests are not the gate's and go on to the event parser.
        if (!request || !id || json::text(*request, "subtype") != "hook_callback") return false;
        const Json* input = json::object(*request, "input");
        // A hook call with another callback id, or without input, still needs a reply, so it gets
        // the error answer.
        if (json::text(*request, "callback_id") != lines::kGateId || !input) {
            runner_.answer_gate(*id, std::nullopt);
            return true;
        }
        // Stays empty if the gate throws, and the empty value is answered as an error. An
        // exception must therefore not be turned into false, which would mean no need to ask.
        std::optional<bool> ask;
        try {
            ask = gate_(*input);
        } catch (...) {
        }
        runner_.answer_gate(*id, ask);
        return true;
    }
    if (kind != "control_response") return false;
    const Json* response = json::object(record, "response");
    if (!response || json::text(*response, "request_id") != lines::kGateId) return false;
    // The program took the hook, and refuses a call whose hook fails.
    const Json* answer = json::object(*response, "response");
    // hooks_applied refuses the registration only when it reads as false, while
    // hook_on_failure_supported must read as true. Opening the input lets the waiting prompt and
    // held messages go.
    if (json::text(*response, "subtype") == "success" && answer &&
        json::boolean(*answer, "hooks_applied") != false &&
        json::is_true(*answer, "hook_on_failure_supported")) {
        runner_.open_input();
        return true;
    }
    // The input was not opened, so the prompt stays behind the gate. The error is passed on before
    // the stop, while the run still counts as unfinished.
    emit(Item(RunnerError{RunnerError::Launch{std::string(kGateRefused)}}));
    runner_.stop();
    return true;
}

// Once the channel is reset, items are dropped in silence; the wait for a suggestion relies on
// this. A failed send stops the runner, unless the run has already finished.
void Output::emit(Item item) {
    if (!channel_) return;
    if (!channel_->send(std::move(item)) && !finished_->load()) runner_.stop();
}

void Output::event(ev::StreamEvent e) {
    auto& in = *runner_.internal();
    {
        // Counted before the screening, so events dropped below count as activity too.
        std::lock_guard lock(in.mutex);
        ++in.state.events;
    }

    // Screening: a resumed run with a prompt may first finish a turn the
    // engine did not ask for (a subagent that ended while it was away).
    if (std::holds_alternative<ev::Initialized>(e)) before_start_ = false;
    // Only a subagent that ends before Initialized marks a foreign turn; a later one belongs to a
    // turn already begun.
    if (std::holds_alternative<ev::SubagentFinished>(e) && before_start_ && resumes_with_prompt_)
        foreign_turn_ = true;
    // A foreign turn's good end is swallowed: it changes no busy flag, reaches no reader and does
    // not run turn_end. A failed one goes on as an ordinary end, so its error is seen.
    if (auto* f = std::get_if<ev::Finished>(&e); f && foreign_turn_) {
        foreign_turn_ = false;
        if (!f->is_error) {
            runner_.close_if_silent();
            return;
        }
    }
    if (std::holds_alternative<ev::TurnDuration>(e) && foreign_turn_) return;

    // The state update, under one hold of the mutex.
    bool watch_in_fifteen = false;
    {
        std::lock_guard lock(in.mutex);
        auto& s = in.state;
        const int64_t now = now_ms();
        // Event types not named here leave this state as it is.
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, ev::TextDelta> ||
                              std::is_same_v<T, ev::ToolInputDelta> ||
                              std::is_same_v<T, ev::ThinkingDelta> ||
                              std::is_same_v<T, ev::AssistantText> ||
                              std::is_same_v<T, ev::ToolUse> ||
                              std::is_same_v<T, ev::PermissionRequest>) {
                    s.busy = true;
                } else if constexpr (std::is_same_v<T, ev::ScheduledFire> ||
                                     std::is_same_v<T, ev::UserMessageReceived>) {
                    s.busy = true;
                    s.scheduled_jobs.apply_to(e, s.pending_data, now);
                } else if constexpr (std::is_same_v<T, ev::SchedulingToolUse> ||
                                     std::is_same_v<T, ev::ToolResultData> ||
                                     std::is_same_v<T, ev::ToolResult>) {
                    s.scheduled_jobs.apply_to(e, s.pending_data, now);
                } else if constexpr (std::is_same_v<T, ev::BackgroundTasks>) {
                    // Compared before live_tasks is replaced. Going from 3 tasks to 2 while
                    // waiting and not busy asks for a watch; going from 2 to 3 does not.
                    bool minus = x.tasks.size() < s.live_tasks.size();
                    watch_in_fifteen = minus && s.waiting_for && !s.busy;
                    s.live_tasks = x.tasks;
                } else if constexpr (std::is_same_v<T, ev::Finished>) {
                    s.scheduled_jobs.apply_to(e, s.pending_data, now);
                    s.busy = false;
                }
            },
            e);
    }
    // The decision is carried out of the locked block so that the runner is called with the mutex
    // free.
    if (watch_in_fifteen) runner_.watch_wait(ClaudeRunner::Watch::InFifteen);

    // The second update, each with its own short hold.
    auto in_background = [&](const std::string& id, bool add) {
        std::lock_guard lock(in.mutex);
        if (add)
            in.state.background.insert(id);
        else
            in.state.background.erase(id);
    };
    // These ids mark work that outlives its turn; turn_end waits while one is left. A ToolResult
    // without error leaves its id in, as the work has then only started; an error or a finished
    // subagent removes it.
    if (auto* x = std::get_if<ev::ShellStarted>(&e)) in_background(x->id, true);
    if (auto* x = std::get_if<ev::SubagentBackgrounded>(&e)) in_background(x->tool_use_id, true);
    if (auto* x = std::get_if<ev::ToolUse>(&e); x && x->name == "Monitor")
        in_background(x->id, true);
    if (auto* x = std::get_if<ev::ToolResult>(&e); x && x->is_error)
        in_background(x->tool_use_id, false);
    if (auto* x = std::get_if<ev::SubagentFinished>(&e)) in_background(x->tool_use_id, false);
    // The program has taken a message, so the coming end is no longer foreign. Only the first
    // equal text leaves the queue: the same message sent twice needs two receipts.
    if (auto* x = std::get_if<ev::UserMessageReceived>(&e)) {
        foreign_turn_ = false;
        std::lock_guard lock(in.mutex);
        auto& queue = in.state.queued;
        if (auto it = std::find(queue.begin(), queue.end(), x->text); it != queue.end())
            queue.erase(it);
    }
    if (auto* x = std::get_if<ev::PromptSuggestion>(&e)) {
        suggestion(x->text);
        return;  // never passed on
    }
    if (auto* x = std::get_if<ev::Finished>(&e)) {
        // Copied because e is moved into the channel, and turn_end still needs the result. Passing
        // it on first matters, since turn_end may close the channel.
        ev::Finished end = *x;
        emit(Item(std::move(e)));
        turn_end(end);
        return;
    }
    emit(Item(std::move(e)));
}

// Called after the Finished event was passed on.
void Output::turn_end(const ev::Finished& end) {
    auto& in = *runner_.internal();
    // Tells end that a result was delivered, so a later non-zero exit is not reported as an error.
    result_seen_ = true;
    bool persistent, waiting_for = false, scheduled_one = false;
    {
        std::lock_guard lock(in.mutex);
        auto& s = in.state;
        persistent = s.persistent;
        if (!persistent) {
            const int64_t now = now_ms();
            // Expired jobs are purged first, with the same time as the check, so they do not keep
            // the run waiting.
            s.scheduled_jobs.purge(now);
            scheduled_one = s.scheduled_jobs.any_of(now);
            s.waiting_for = !s.live_tasks.empty() || !s.background.empty() || scheduled_one;
            waiting_for = s.waiting_for;
        }
    }
    // A remote-controlled program stays and takes further messages.
    if (persistent) return;
    // Scheduled jobs get a watch of their own for their expiry; live tasks and background ids
    // alone do not.
    if (scheduled_one) runner_.watch_wait(ClaudeRunner::Watch::OnExpiry);
    if (waiting_for) {
        emit(Item(ev::StreamEvent(ev::WaitingForBackgroundTasks{})));
        return;
    }
    bool queue, stop;
    {
        // The queue is checked and accepts is cleared in one hold, so no message can be queued
        // between the two.
        std::lock_guard lock(in.mutex);
        queue = !in.state.queued.empty();
        if (!queue) in.state.accepts = false;
        stop = in.state.stop;
    }
    if (queue) {
        // Messages sent during the turn that the program has not taken yet.
        runner_.close_if_silent();
        return;
    }
    if (asks_suggestions_ && !end.is_error && !stop) {
        awaiting_suggestion_ = true;
        // The task gets its own copy of the runner as a parameter. Coroutine parameters live in
        // its frame, while captures of the temporary lambda would be gone after the first
        // suspension.
        auto runner = runner_;
        runner_.with_runtime([runner](const rt::Handle& h) {
            h.spawn([](ClaudeRunner runner) -> rt::Async<void> {
                co_await rt::sleep(runner.internal()->durations.suggestion);
                runner.close_input();
            }(runner));
        });
        // The stream ends here; the output is still read for the suggestion.
        finished_->store(true);
        channel_.reset();
        return;
    }
    runner_.close_input();
}

// An awaited suggestion is handed over and the input closed without waiting for the timer. During
// a background wait it is handed over and the input stays open. Otherwise it is dropped and the
// input closed.
void Output::suggestion(const std::string& text) {
    auto& in = *runner_.internal();
    std::function<void(const std::string&)> on_suggest;
    bool waiting_for;
    {
        // Copied so that the callback runs with the mutex free.
        std::lock_guard lock(in.mutex);
        on_suggest = in.state.on_suggest;
        waiting_for = in.state.waiting_for;
    }
    if (awaiting_suggestion_) {
        if (on_suggest) on_suggest(text);
        runner_.close_input();
    } else if (waiting_for) {
        if (on_suggest) on_suggest(text);
    } else {
        runner_.close_input();
    }
}

void Output::end(const lumvane::base::Expected<lumvane::base::RunOutcome, std::string>& final) {
    // A last line without a line feed counts, unless its end was abandoned.
    if (!pending_.empty() && final && final->drained) {
        std::string last = std::move(pending_);
        line(last);
    }
    pending_.clear();
    auto& in = *runner_.internal();
    std::optional<rt::Task> wait;
    {
        std::lock_guard lock(in.mutex);
        // Takes the task out under the mutex and aborts it outside, so no timed wait outlives the
        // run.
        wait = std::exchange(in.state.wait, std::nullopt);
    }
    if (wait) wait->abort();
    runner_.notify_exit();
    std::string text = lumvane::base::lossy_utf8(errors_);
    runner_.close_input();
    bool stop;
    {
        std::lock_guard lock(in.mutex);
        in.state.in_progress = false;
        in.state.pid.reset();
        stop = in.state.stop;
    }
    // -1 stands when the wait failed or gave neither code nor signal. A signal's number is used as
    // it is: a program killed by SIGKILL gives 9.
    int32_t code = -1;
    if (final) {
        if (final->status.code)
            code = *final->status.code;
        else if (final->status.signal)
            code = *final->status.signal;
    }
    // Exit code 1 before any result is reported with the saved error text; after a result, or
    // after a stop, the same code is passed over.
    if (code != 0 && !result_seen_ && !stop) {
        emit(Item(RunnerError{RunnerError::Exited{std::string(lumvane::base::trim(text)), code}}));
    }
    // The flag again goes before the channel. Both may already be done if the run ended waiting
    // for a suggestion; repeating them changes nothing.
    finished_->store(true);
    channel_.reset();
}

}  // namespace lumvane::assistant::cli::runner
