// The runner handle and the launch of a run.
#include <sys/stat.h>

#include <chrono>

#include "assistant/cli/runner/claude_args.h"
#include "assistant/cli/runner/lines.h"
#include "output.h"

namespace lumvane::assistant::cli::runner {

namespace fs = std::filesystem;
using lumvane::base::Supervision;

rt::Async<void> writer(lumvane::base::UniqueFd pipe_fd, rt::Receiver<Write> items);

// Uses the system clock, which can be set back, so two calls may give a smaller second value.
// Times before the epoch become 0.
int64_t now_ms() {
    auto from = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(from).count();
    return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

// Only the pointer in_ belongs to the handle. The Output and the stream receive copies of the
// handle, so a change made through one is seen by the others.
ClaudeRunner::ClaudeRunner(fs::path program, std::vector<std::string> arguments,
                           Environment environment, Durations durations)
    : in_(std::make_shared<Internal>()) {
    in_->program = std::move(program);
    in_->arguments = std::move(arguments);
    in_->environment = std::move(environment);
    in_->durations = std::move(durations);
}

// The exchanged callback leaves the lock's scope alive: old_one was declared first and is
// destroyed last, with the mutex free. Moving its declaration below the lock would run foreign
// destructors under the mutex.
void ClaudeRunner::on_exit(std::function<void()> f) const {
    std::function<void()> old_one;
    std::lock_guard lock(in_->mutex);
    old_one = std::exchange(in_->state.on_exit, std::move(f));
}

void ClaudeRunner::on_change(std::function<void()> f) const {
    std::function<void()> old_one;
    std::lock_guard lock(in_->mutex);
    old_one = std::exchange(in_->state.on_change, std::move(f));
}

void ClaudeRunner::on_suggest(std::function<void(const std::string&)> f) const {
    std::function<void(const std::string&)> old_one;
    std::lock_guard lock(in_->mutex);
    old_one = std::exchange(in_->state.on_suggest, std::move(f));
}

// Takes effect at the next launch, since run reads the pointer once, before it starts the program.
// The old owner may be destroyed here, again after the mutex is released.
void ClaudeRunner::keep_leftovers_in(std::shared_ptr<lumvane::base::Leftovers> leftovers) const {
    std::shared_ptr<lumvane::base::Leftovers> old_one;
    std::lock_guard lock(in_->mutex);
    old_one = std::exchange(in_->state.leftovers, std::move(leftovers));
}

// Calling a copy with the mutex free lets the callback replace itself or call the runner; the copy
// stays valid even if on_exit is changed meanwhile.
void ClaudeRunner::notify_exit() const {
    std::function<void()> f;
    {
        std::lock_guard lock(in_->mutex);
        f = in_->state.on_exit;
    }
    if (f) f();
}

// Used when the program never starts. Held lines are matched with the tail of the queue, so that
// many entries go to discarded_ones, and further messages are not accepted.
void ClaudeRunner::discard_before_launch() const {
    std::lock_guard lock(in_->mutex);
    auto& e = in_->state;
    size_t n = std::min(e.held.size(), e.queued.size());
    e.held.clear();
    // With 4 queued and 1 held, the fourth is copied to discarded_ones and then erased. The copy
    // must come first, as the erase ends its life in the queue.
    e.discarded_ones.insert(e.discarded_ones.end(), e.queued.end() - static_cast<std::ptrdiff_t>(n),
                            e.queued.end());
    e.queued.erase(e.queued.end() - static_cast<std::ptrdiff_t>(n), e.queued.end());
    e.accepts = false;
    e.input_list = true;
}

// Shared by the launch failures of run. The sender is reset only after the error was sent and the
// exit callback has returned, so the stream's end comes last.
void ClaudeRunner::fail(rt::Sender<Item>& channel,
                        const std::shared_ptr<std::atomic<bool>>& finished,
                        RunnerError error) const {
    discard_before_launch();
    channel.send(Item(std::move(error)));
    finished->store(true);
    notify_exit();
    channel.reset();
}

// The saved handle serves threads that have no runtime of their own. Before a run has saved one, f
// may not be called at all.
void ClaudeRunner::with_runtime(const std::function<void(const rt::Handle&)>& f) const {
    auto h = rt::Handle::current();
    if (!h) {
        std::lock_guard lock(in_->mutex);
        h = in_->runtime;
    }
    if (h) f(*h);
}

namespace {

// Rejects directories, which often carry execute bits too. It does not check that this user holds
// the right; that shows when the program is started.
bool is_executable(const fs::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

RunStream ClaudeRunner::run(RunRequest r) const {
    auto [channel, receiver] = rt::channel<Item>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    RunStream stream(std::move(receiver), *this, finished);

    if (!is_executable(in_->program)) {
        fail(channel, finished, {RunnerError::NotFound{}});
        return stream;
    }
    std::error_code ec;
    if (!fs::is_directory(r.folder, ec)) {
        fail(channel, finished,
             {RunnerError::Launch{"La carpeta del proyecto no existe: " + r.folder}});
        return stream;
    }
    auto runtime = rt::Handle::current();
    std::shared_ptr<lumvane::base::Leftovers> leftovers;
    {
        // One hold covers the stop flag, the saved runtime and the leftovers, so they belong to
        // the same moment. The lock is released early on a stop because the discard locks again.
        std::unique_lock lock(in_->mutex);
        if (in_->state.stop) {
            lock.unlock();
            discard_before_launch();
            finished->store(true);
            notify_exit();
            return stream;
        }
        if (runtime) in_->runtime = runtime;
        leftovers = in_->state.leftovers;
    }
    if (!runtime) {
        // A programming error of the caller: the run's tasks need a runtime.
        fail(channel, finished, {RunnerError::Launch{"no hay un runtime asíncrono en este hilo"}});
        return stream;
    }

    Supervision order;
    order.spawn.program = in_->program.string();
    // The runner's fixed arguments come first, then those built from the request.
    order.spawn.args = in_->arguments;
    for (auto& a : claude_args::build(r)) order.spawn.args.push_back(std::move(a));
    order.spawn.cwd = r.folder;
    auto environment = in_->environment;
    if (r.disable_auto_memory) environment["CLAUDE_CODE_DISABLE_AUTO_MEMORY"] = "1";
    order.spawn.env = std::move(environment);
    order.keep_stdin = true;
    // Neither the program nor what it started in the background may go on
    // working in the folder once the engine, or the owner of the leftovers,
    // is gone.
    order.leftovers = std::move(leftovers);
    order.drain = in_->durations.drain;
    order.output_cap = 0;  // the output task keeps what it needs itself
    auto output = std::make_shared<Output>(*this, r, channel, finished);
    order.on_stdout = [output](std::string_view chunk) { output->output(chunk); };
    order.on_stderr = [output](std::string_view chunk) { output->errors(chunk); };

    auto child = process::retrying(order, in_->durations.sleep);
    // The two callbacks share ownership of output. Clearing them, and output itself on failure,
    // releases its copy of the sender before fail closes the last one here.
    order = Supervision();
    if (!child) {
        output.reset();
        fail(channel, finished, {RunnerError::Launch{child.error()}});
        return stream;
    }
    const auto pid = static_cast<uint32_t>(child->pid());

    auto [input, items] = rt::channel<Write>();
    // The pipe is taken before the child is moved into the waiting job below; from then on the
    // writer owns it.
    runtime->spawn(writer(child->take_stdin(), std::move(items)));

    bool stop;
    std::optional<rt::Task> wait;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->state;
        e.pid = pid;
        e.in_progress = true;
        e.input = input;
        // Only the entries that match held lines belong to this run: with 4 queued and 1 held, the
        // first 3 are erased.
        if (e.queued.size() > e.held.size())
            e.queued.erase(e.queued.begin(),
                           e.queued.end() - static_cast<std::ptrdiff_t>(e.held.size()));
        e.accepts = true;
        e.events = 0;
        e.persistent = r.remote_control;
        e.live_tasks.clear();
        e.scheduled_jobs = scheduled_jobs::ScheduledJobs();
        wait = std::exchange(e.wait, std::nullopt);
        e.pending_data.reset();
        e.busy = true;
        e.background.clear();
        e.waiting_for = false;
        // A second look at the flag, now that the pid is recorded: a stop raised during the launch
        // would otherwise leave the new program running.
        stop = e.stop;
        // Clears a prompt that an earlier run may have left waiting behind its gate.
        e.behind_gate.reset();
        if (r.gate) {
            // Messages wait for the program to take the engine's gate.
            e.input_list = false;
            if (!r.prompt.empty()) e.behind_gate = lines::user_message(r.prompt);
        }
    }
    // Taken under the mutex, aborted outside it.
    if (wait) wait->abort();
    if (stop) halt(*this, pid);
    // The program reads its input in order: the gate is registered before
    // any message.
    if (r.gate) input.send({Write::Line{lines::gate_registration()}});
    if (r.remote_control) set_remote_control(true, r.remote_control_name);
    // Without a gate the prompt goes first and the input opens at once. With one, the prompt stays
    // in behind_gate until Output::gate_line sees the registration accepted and calls open_input.
    if (!r.gate) {
        if (!r.prompt.empty()) input.send({Write::Line{lines::user_message(r.prompt)}});
        open_input();
    }

    // Runs after a stop as well, so the child is still waited for and Output::end still closes the
    // stream. The captured output keeps that object alive until then.
    runtime->run_blocking(rt::Job([child = std::move(*child), output]() mutable {
        auto final = child.wait();
        output->end(final);
    }));
    return stream;
}

}  // namespace lumvane::assistant::cli::runner
