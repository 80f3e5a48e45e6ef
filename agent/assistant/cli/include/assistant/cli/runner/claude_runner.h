#pragma once
// One run of the claude program: the handle shared by the engine, the output
// task and the timers; the event stream a run returns; the lines written to
// the program; the turn ends and stopping.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "assistant/cli/event.h"
#include "assistant/cli/runner.h"
#include "assistant/cli/runner/request.h"
#include "assistant/cli/scheduled.h"
#include "base/leftovers.h"
#include "base/rt/channel.h"
#include "base/rt/runtime.h"

namespace lumvane::assistant::cli::runner {

namespace rt = lumvane::base::rt;

// Whole milliseconds since the Unix epoch; 0 for a clock before it.
int64_t now_ms();

// What a run reports: an event, or why it failed.
using Item = std::variant<event::StreamEvent, RunnerError>;

// Everything of a runner that changes, under `Internal::mutex`.
struct State {
    std::optional<rt::Sender<Write>> input;
    std::vector<std::string> queued;
    std::vector<std::string> held;
    // The first message, kept until the program has taken the engine's gate.
    std::optional<std::string> behind_gate;
    std::vector<std::string> discarded_ones;
    std::vector<event::LiveTask> live_tasks;
    scheduled_jobs::ScheduledJobs scheduled_jobs;
    scheduled_jobs::PendingData pending_data;
    std::optional<rt::Task> wait;
    std::function<void()> on_change;
    std::set<std::string> background;
    std::function<void(const std::string&)> on_suggest;
    std::function<void()> on_exit;
    std::optional<uint32_t> pid;
    // Where the run's guard keeps what the program leaves running.
    std::shared_ptr<lumvane::base::Leftovers> leftovers =
        std::make_shared<lumvane::base::Leftovers>();
    uint64_t events = 0;
    bool in_progress = false;
    bool stop = false;
    bool accepts = true;
    bool input_list = false;
    bool persistent = false;
    bool busy = false;
    bool waiting_for = false;
};

struct Internal {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    Environment environment;
    Durations durations;
    std::mutex mutex;
    State state;
    // The runtime the run was launched on: its timers run there.
    std::optional<rt::Handle> runtime;
};

class RunStream;

// A cloneable handle: every copy shares one `Internal`.
class ClaudeRunner {
  public:
    ClaudeRunner(std::filesystem::path program, std::vector<std::string> arguments,
                 Environment environment, Durations durations = {});

    // Launches the run and returns its stream at once; every failure is one
    // RunnerError item on it. Call on a runtime thread (or inside
    // rt::Enter): the run's tasks start there. Blocks only while retrying
    // the start.
    RunStream run(RunRequest request) const;

    void on_exit(std::function<void()> f) const;
    void on_change(std::function<void()> f) const;
    void on_suggest(std::function<void(const std::string&)> f) const;
    // What the program leaves running when it ends (a server started in the
    // background) is kept in `leftovers` until that ends; without this call,
    // until the runner's last copy goes.
    void keep_leftovers_in(std::shared_ptr<lumvane::base::Leftovers> leftovers) const;

    // Messages to the program.
    bool send_message(const std::string& text) const;
    void send(const Json& value) const;
    void control_request(std::string_view kind, Json request_) const;
    void interrupt() const;
    void set_model(const std::optional<std::string>& model) const;
    void set_permission_mode(std::string_view mode) const;
    void set_remote_control(bool active, const std::optional<std::string>& name) const;
    void end_remote_control() const;
    void respond(std::string_view request_id, bool allow, std::string_view json_input,
                 const std::optional<std::string>& message = std::nullopt) const;
    void close_input() const;
    // The engine gate's answer to one of the program's hook calls: ask the
    // user, leave it to the program, or, with nothing, an error that
    // refuses the call.
    void answer_gate(std::string_view request_id, std::optional<bool> ask) const;
    // The program took the engine's gate: the first message and those held
    // meanwhile go to it.
    void open_input() const;

    // Stopping and the queries the engine makes between turns.
    void stop() const;
    bool is_queued(const std::string& text) const;
    bool is_persistent() const;
    bool is_waiting() const;
    bool accepts_messages() const;
    std::vector<std::string> take_discarded() const;
    void stop_waiting_for_suggestion() const;
    // The child is running (its process id while it does).
    bool is_running() const;
    std::optional<uint32_t> pid() const;

    const std::shared_ptr<Internal>& internal() const { return in_; }

    // Internal to the run (its output task and timers).
    // The silence timer: closes the input when no event came meanwhile.
    void close_if_silent() const;
    // The waiting watcher, at the nearest scheduled-job expiry or in 15 s.
    enum class Watch { OnExpiry, InFifteen };
    void watch_wait(Watch mode) const;
    void notify_exit() const;
    // Runs `f` with the calling thread's runtime, else the run's.
    void with_runtime(const std::function<void(const rt::Handle&)>& f) const;

  private:
    // Writes a finished line when the run has a writer; drops it otherwise.
    void send_line(std::string line) const;
    void fail(rt::Sender<Item>& channel, const std::shared_ptr<std::atomic<bool>>& finished,
              RunnerError error) const;
    void discard_before_launch() const;

    std::shared_ptr<Internal> in_;
};

// Signals the run's process group: SIGINT at once, then SIGTERM and SIGKILL
// after their delays while the same process still runs.
void halt(const ClaudeRunner& runner, uint32_t pid);

// The receiving side of one run.
class RunStream {
  public:
    RunStream(rt::Receiver<Item> receiver, ClaudeRunner runner,
              std::shared_ptr<std::atomic<bool>> finished);
    RunStream(RunStream&& o) noexcept;
    RunStream& operator=(RunStream&&) = delete;
    // Dropping an unfinished stream stops the run.
    ~RunStream();

    // The next item; nothing once the run ended and every item was taken.
    rt::Async<std::optional<Item>> next_event();
    const ClaudeRunner& runner() const { return *runner_; }

  private:
    rt::Receiver<Item> receiver_;
    std::optional<ClaudeRunner> runner_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace lumvane::assistant::cli::runner
