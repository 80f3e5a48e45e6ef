#pragma once
// One assistant chat: its whole state behind one lock, its replaceable hooks,
// its injected services and a change counter that tells watchers something
// changed. Every change goes through `ChatModel::with`, which publishes it and
// then starts the deferred effects the change queued.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/account/cli.h"
#include "assistant/account/preferences.h"
#include "assistant/chat/send.h"
#include "assistant/chat/types.h"
#include "assistant/chat/work/temporary.h"
#include "assistant/cli/helpers.h"
#include "assistant/cli/runner/claude_runner.h"
#include "assistant/transcripts/index.h"
#include "assistant/transcripts/item.h"
#include "assistant/transcripts/reader.h"
#include "assistant/transcripts/subagents.h"
#include "base/expected.h"
#include "base/json.h"
#include "base/rt/change_counter.h"
#include "base/rt/runtime.h"
#include "base/time.h"

namespace lumvane::assistant::chat::model {

namespace rt = lumvane::base::rt;
using lumvane::assistant::cli::runner::ClaudeRunner;
using lumvane::assistant::transcripts::item::ChatItem;
using lumvane::base::json;
using lumvane::base::UtcTime;
using types::Instant;
using Duration = std::chrono::milliseconds;

// A new item id: a random version-4 UUID in upper case.
std::string new_id();

// The assistant program's Remote Control link of a chat.
struct RemoteControl {
    enum class Kind : uint8_t { Off, Connecting, Connected, Other };
    Kind kind = Kind::Off;
    // With `Other`: "Remote Control: " followed by the reported status.
    std::string text;

    bool active() const { return kind == Kind::Connecting || kind == Kind::Connected; }
    bool operator==(const RemoteControl&) const = default;
};

// Deferred work a change queues; `ChatModel::with` starts it once the change is
// published.
struct RemoveNotice {
    uint64_t generation = 0;
    Duration delay{};
};
struct Reread {};
using Effect = std::variant<RemoveNotice, Reread>;

// A message handed to the running program while a turn runs.
struct QueuedMessage {
    std::string prompt;  // the full prompt, attachment list included
    std::optional<std::string> item_id;
};

// A session's transcript reader, shared by the loads of one chat. A load
// marks it busy, so a second load meanwhile gives nothing at once.
class Reader {
  public:
    explicit Reader(std::filesystem::path path) : reader_(std::move(path)) {}
    static std::shared_ptr<Reader> fresh_(std::filesystem::path path) {
        return std::make_shared<Reader>(std::move(path));
    }

    // Runs `f` with the locked reader on the blocking pool of `runtime`;
    // nothing when a load is already running or the work failed.
    template <class F>
    static rt::Async<std::optional<
        std::invoke_result_t<F, lumvane::assistant::transcripts::reader::TranscriptReader&>>>
    load(std::shared_ptr<Reader> self, rt::Handle runtime, F f);

    const std::filesystem::path& path() const { return reader_.path(); }

  private:
    std::mutex mutex_;
    lumvane::assistant::transcripts::reader::TranscriptReader reader_;
    std::atomic<bool> loading_{false};
};

class ChatModel;
class WeakChatModel;

// The chat's replaceable callbacks. Copies are taken with `ChatModel::hooks`
// and called with no lock held.
struct Hooks {
    std::function<bool()> may_start_turn = [] { return true; };
    // Held while a chat asks `may_start_turn` and, on that answer, starts its
    // turn: the chats of one hub share it, so that a burst of sends never
    // lets two of them take the last place. None for a chat of no hub.
    std::shared_ptr<std::mutex> admission;
    std::function<size_t(const ChatModel&)> same_folder_running = [](const ChatModel&) {
        return size_t{0};
    };
    std::function<std::vector<std::string>(const std::filesystem::path&)> disallowed_tools =
        [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)> extra_folders =
        [](const std::filesystem::path&) { return std::vector<std::filesystem::path>{}; };
    std::function<std::optional<std::string>(const std::filesystem::path&)> agents_json =
        [](const std::filesystem::path&) { return std::optional<std::string>{}; };
    // Whether the program may use the settings and servers the folder
    // carries; called off the chat's lock, it may read files.
    std::function<bool(const std::filesystem::path&)> settings_trusted =
        [](const std::filesystem::path&) { return true; };
    std::function<void(const std::string&)> needs_attention = [](const std::string&) {};
    std::function<void()> session_started = [] {};
    std::function<void()> turn_finished = [] {};
    std::function<void()> temporary_session_left = [] {};
};

// The chat's injected services; shared and never changed.
struct Dependencies {
    std::function<ClaudeRunner()> new_runner;
    std::function<rt::Async<std::optional<lumvane::assistant::account::cli::Version>>()>
        cli_version = [] { return without_version(); };
    std::filesystem::path home;
    // The environment the program runs in, by which its shell commands'
    // words are read (`$XDG_CONFIG_HOME`).
    std::map<std::string, std::string> environment;
    std::filesystem::path claude_dir;
    std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs;
    std::filesystem::path projects;
    types::OwnRunEnds own_run_ends = types::OwnRunEnds::shared();
    std::shared_ptr<types::Drafts> drafts = types::Drafts::shared();
    std::function<std::optional<std::string>(const std::filesystem::path&)> light_mode_settings =
        [](const std::filesystem::path&) { return std::optional<std::string>{}; };
    std::function<std::optional<std::string>(const std::vector<std::string>&)> specialist_prompt =
        [](const std::vector<std::string>&) { return std::optional<std::string>{}; };
    // The places no scope or mode covers (`places::protected_places`); it
    // reads folders, so it is called off the chat's lock.
    std::function<std::vector<std::filesystem::path>()> protected_places = [] {
        return std::vector<std::filesystem::path>{};
    };

    // The two ways a chat reaches the assistant program.
    struct Cli {
        std::function<ClaudeRunner()> new_runner;
        std::function<rt::Async<std::optional<lumvane::assistant::account::cli::Version>>()>
            cli_version;
    };
    // A fresh runner of the program per call, and its version probed once per
    // program path (with the probe's time limit).
    static Cli cli(const lumvane::assistant::account::cli::ClaudeCli& program);

    // The list of temporary sessions beside the assistant's files.
    work::temporaries::TemporarySessions temporary_sessions() const;

    static rt::Async<std::optional<lumvane::assistant::account::cli::Version>> without_version();
};

// All mutable state of one chat, behind the chat's one lock.
struct State {
    std::shared_ptr<const Dependencies> dependencies;
    std::vector<ChatItem> items;
    std::string streaming_text;
    std::optional<std::string> notice;
    std::optional<std::string> failed_text;
    std::vector<QueuedMessage> queued;
    // (message UUID, transcript id), at most 64, oldest first.
    std::vector<std::pair<std::string, std::optional<std::string>>> recent_ids;
    RemoteControl remote_control;
    std::string turn_text;
    std::optional<std::string> error;
    std::vector<types::SessionAgent> subagents;
    std::vector<types::SessionShell> shells;
    std::map<std::string, lumvane::assistant::transcripts::subagents::SubagentRun> subagent_runs;
    std::set<std::string> file_subagent_ids;
    std::optional<std::string> session_id;
    std::optional<std::string> worktree_name;
    std::string draft_text;
    std::optional<std::string> prompt_suggestion;
    std::optional<ClaudeRunner> suggestion_runner;
    std::vector<std::filesystem::path> draft_attachments;
    std::map<std::string, std::vector<std::filesystem::path>> attachments_by_item;
    std::map<std::string, UtcTime> item_dates;
    std::optional<std::string> model;
    std::optional<std::string> model_id;
    std::map<std::string, uint64_t> context_windows;
    std::optional<std::string> effort;
    std::optional<std::string> mode;
    std::vector<std::string> helpers;
    std::optional<std::string> agent;
    std::vector<types::PermissionPrompt> permission_prompts;
    std::optional<types::PendingQuestion> pending_question;
    std::vector<std::string> slash_commands;
    std::unordered_set<types::PermissionScope, types::PermissionScopeHash> allowed_scopes;
    std::optional<std::filesystem::path> project_dir;
    std::filesystem::path chats_root;
    std::optional<std::string> process_permission_mode;
    std::optional<std::string> process_model;
    std::optional<ClaudeRunner> runner;
    std::optional<std::pair<ClaudeRunner, std::optional<std::string>>> kept_run;
    // What the chat's programs left running when they ended: it ends with
    // the chat (`end_leftovers`).
    std::shared_ptr<lumvane::base::Leftovers> leftovers =
        std::make_shared<lumvane::base::Leftovers>();
    std::shared_ptr<Reader> reader;
    std::optional<std::filesystem::path> transcript_path;
    std::map<std::string, std::vector<std::string>> images;
    std::vector<Effect> effects;

    std::optional<uint64_t> context_tokens;
    lumvane::assistant::cli::helpers::PlanLimits plan_limits;
    Duration notice_time{5000};
    // A transcript written this recently by someone else is in use elsewhere.
    Duration in_use_window{120'000};
    // An unfinished subagent silent for longer than this counts as failed.
    Duration subagent_limit{120'000};
    // Streaming text and token counts publish at most this often.
    Duration stream_throttle{100};
    // The pause between two checks of a send's waits (100 checks at most).
    Duration wait_poll{100};
    std::optional<Instant> run_started;
    uint64_t streamed_tokens = 0;
    uint64_t notice_generation = 0;
    uint64_t runner_generation = 0;
    uint64_t items_generation = 0;
    size_t own_processes = 0;
    bool running = false;
    bool stop_requested = false;
    bool turn_from_command = false;
    bool worktree = false;
    std::optional<std::string> suggestion_turn;
    bool web = true;
    bool light = false;
    bool temporary = false;
    // The repository carries settings of its own that the user has not
    // trusted yet: turns run without them.
    bool untrusted_settings = false;
    bool helpers_pending = false;
    bool needs_workspace = false;
    bool process_mode_unknown = false;
    bool continuing = false;
    bool options_locked = false;
    // 0 means compacting; anything else, no hint.
    uint8_t activity_hint = 255;

    // Bookkeeping of the turn and of opening a chat.
    std::optional<std::string> question_tool_use_id;
    std::set<std::string> backgrounded_agents;
    std::set<std::string> end_of_task_tools;
    bool end_of_task_done = false;
    std::optional<std::string> system_prompt_extra;
    bool autocompact_notice_shown = false;
    // Nothing here follows a session another process writes, so never set.
    bool live_idle = false;

    bool is_working() const { return running && !live_idle; }
    void item_dates_now(const std::string& id);

    void set_running(bool on);
    void show_switch_notice(std::string text);
    void clear_prompt_suggestion();

    void save_options();
    void set_model(std::optional<std::string> alias);
    void save_agent(const std::string& session_id);
    std::optional<uint64_t> context_window() const;

    // The session's transcript: the first project folder holding
    // "<id>.jsonl"; nothing for an unsafe id or a miss.
    static lumvane::base::Expected<std::optional<std::filesystem::path>, std::error_code>
    locate_session_file(const std::filesystem::path& projects, const std::string& session_id);
    // Whether another process wrote the session's transcript just now.
    bool session_in_use_elsewhere();

    // Merges the subagent runs read from disk into `subagents`.
    void sync_subagents();

    // Marks the tool use a refused prompt was about as denied: the one the
    // prompt names, else the newest unfinished use of that tool.
    void mark_refused(const types::PermissionPrompt& prompt);

    // Hands a message to the running program and queues it.
    void send_while_running(const std::string& text);

    void enqueue(Effect effect) { effects.push_back(std::move(effect)); }
};

struct Internal;

// A cloneable handle to one chat; two handles are the same chat exactly when
// they share the same state.
class ChatModel {
  public:
    // A model with the initial state: the chat's services, and what the
    // preferences hold of slash commands, context windows and plan limits.
    // Its effects start on `runtime` (by default the calling thread's); a
    // model without one starts them on the runtime of the thread that makes
    // the change, and drops them on a plain thread.
    static ChatModel fresh_(std::shared_ptr<const Dependencies> dependencies,
                            std::optional<rt::Handle> runtime = rt::Handle::current());
    // `fresh_`, then the chats root set as the model's first change.
    static ChatModel create(std::shared_ptr<const Dependencies> dependencies,
                            std::filesystem::path chats_root,
                            std::optional<rt::Handle> runtime = rt::Handle::current());

    // Applies a change under the lock, publishes it and starts its effects.
    template <class F>
    auto with(F&& change) const -> std::invoke_result_t<F, State&>;
    // Reads under the lock; never publishes.
    template <class F>
    auto read(F&& read) const -> std::invoke_result_t<F, const State&>;
    void apply_to(std::vector<Effect> effects) const;

    Hooks hooks() const;
    void change_hooks(const std::function<void(Hooks&)>& change) const;
    void set_disallowed_tools(
        std::function<std::vector<std::string>(const std::filesystem::path&)> f) const;

    rt::ChangeCounter::Reader subscribe() const;
    uint64_t version() const;
    WeakChatModel weak() const;
    const Dependencies& dependencies() const;
    std::optional<rt::Handle> runtime() const;

    bool operator==(const ChatModel& other) const { return in_ == other.in_; }

    // Readers.
    std::optional<std::string> session_id() const;
    std::vector<ChatItem> items() const;
    std::string streaming_text() const;
    std::map<std::string, std::vector<std::filesystem::path>> attachments_by_item() const;
    std::optional<std::filesystem::path> project_dir() const;

    // Operations.
    void stop() const;
    // The chat is closed: its program stops and what its programs left
    // running ends.
    void terminate() const;
    // Ends what the chat's programs left running, also what a program still
    // running leaves when it ends.
    void end_leftovers() const;
    void show_switch_notice(std::string text) const;
    void receive_prompt_suggestion(const std::string& text, const std::string& turn) const;
    void own_process_exited() const;

    bool needs_answer() const;
    std::optional<types::PermissionPrompt> pending_permission() const;
    std::optional<types::PendingQuestion> pending_question() const;
    // Answer the pending question only while it still carries `request_id`
    // and a runner takes the answer; true when it was answered.
    bool answer_questions(const std::string& request_id,
                          const std::map<std::string, std::string>& answers) const;
    bool skip_questions(const std::string& request_id) const;

    static std::string full_prompt(std::string_view text,
                                   const std::vector<std::filesystem::path>& paths);
    static std::optional<std::vector<std::string>> attachment_paths(std::string_view prompt);

    static std::string cli_mode(const std::optional<std::string>& mode);
    // The mode itself when it is one the app offers or the engine picks
    // (manual, default, acceptEdits, plan, auto); anything else, the bypass
    // of every prompt above all, is "manual".
    static std::string without_bypass(std::string mode);
    static std::string turn_mode(const std::optional<std::string>& turn_mode,
                                 const std::optional<std::string>& chat_mode,
                                 const std::optional<std::string>& fallback, bool refuse_bypass);

    // Effect tasks and loading.
    using Handler = std::function<bool(State&, std::vector<ChatItem>)>;
    enum class OnReadFailure { NothingChanges, EmptyList };
    rt::Async<void> resync_from_transcript() const;
    rt::Async<std::optional<bool>> load_items(
        std::shared_ptr<Reader> reader, size_t limit, Handler handler,
        OnReadFailure on_failure = OnReadFailure::NothingChanges) const;
    rt::Async<void> reload_subagents(std::filesystem::path transcript) const;

    // Opening a chat: true when it took the conversation.
    rt::Async<bool> open(
        std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
        std::optional<std::filesystem::path> folder) const;
    rt::Async<void> choose_principal(std::optional<std::string> agent) const;

    // Sending: `message` is the composer's message; a command send ignores it.
    rt::Async<void> send_with(send_request::SendRequest send_request,
                              send_request::Message message = {}) const;
    rt::Async<void> compact() const;
    // One assistant turn, from the program's start to its end.
    rt::Async<void> run(std::filesystem::path folder,
                        std::vector<std::filesystem::path> attachments, std::string text,
                        std::optional<std::string> mode, send_request::SendRequest send_request,
                        ClaudeRunner runner, Hooks hooks) const;
    rt::Async<void> finish_turn(std::string text, bool mid_stream) const;

  private:
    friend class WeakChatModel;
    explicit ChatModel(std::shared_ptr<Internal> in) : in_(std::move(in)) {}
    // The runtime effects and blocking work go to.
    std::optional<rt::Handle> runtime_or_current() const;

    std::shared_ptr<Internal> in_;
};

// A handle that does not keep the chat alive.
class WeakChatModel {
  public:
    WeakChatModel() = default;
    explicit WeakChatModel(const ChatModel& m) : in_(m.in_) {}
    std::optional<ChatModel> lock() const {
        if (auto in = in_.lock()) return ChatModel(std::move(in));
        return std::nullopt;
    }

  private:
    std::weak_ptr<Internal> in_;
};

struct Internal {
    std::mutex state_mutex;
    State state;
    std::mutex hooks_mutex;
    Hooks hooks;
    rt::ChangeCounter version;
    std::shared_ptr<const Dependencies> dependencies;
    // The runtime the model was made on, if any: its effects start there.
    std::optional<rt::Handle> runtime;
};

template <class F>
auto ChatModel::with(F&& change) const -> std::invoke_result_t<F, State&> {
    using R = std::invoke_result_t<F, State&>;
    std::vector<Effect> effects;
    if constexpr (std::is_void_v<R>) {
        {
            std::lock_guard lock(in_->state_mutex);
            change(in_->state);
            effects.swap(in_->state.effects);
        }
        in_->version.bump();
        apply_to(std::move(effects));
    } else {
        std::optional<R> r;
        {
            std::lock_guard lock(in_->state_mutex);
            r.emplace(change(in_->state));
            effects.swap(in_->state.effects);
        }
        in_->version.bump();
        apply_to(std::move(effects));
        return std::move(*r);
    }
}

template <class F>
auto ChatModel::read(F&& read) const -> std::invoke_result_t<F, const State&> {
    std::lock_guard lock(in_->state_mutex);
    return read(static_cast<const State&>(in_->state));
}

template <class F>
rt::Async<std::optional<
    std::invoke_result_t<F, lumvane::assistant::transcripts::reader::TranscriptReader&>>>
Reader::load(std::shared_ptr<Reader> self, rt::Handle runtime, F f) {
    using R = std::invoke_result_t<F, lumvane::assistant::transcripts::reader::TranscriptReader&>;
    if (self->loading_.exchange(true)) co_return std::nullopt;
    std::optional<R> result;
    try {
        auto work = runtime.spawn_blocking([self, f = std::move(f)]() mutable {
            std::lock_guard lock(self->mutex_);
            return std::optional<R>(f(self->reader_));
        });
        result = co_await std::move(work);
    } catch (...) {
        result.reset();
    }
    self->loading_.store(false);
    co_return result;
}

}  // namespace lumvane::assistant::chat::model
