/*
 * Builds and runs the chat engine for one Claude program: a runtime for background work, a hub
 * that makes chat models, and a watcher per chat that turns model changes into events. The runtime
 * has to exist before the hub, since models start work on it, and has to outlive both models and
 * watchers. Shutdown therefore runs in stages: watchers end first, then the models' runs, then the
 * process groups their programs lead. The event numbering is a counter shared with the watcher,
 * which sends only the items that changed since its previous event.
 */
#include "assistant/service/claude.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include <signal.h>

#include "assistant/account/cli.h"
#include "assistant/account/cli_version.h"
#include "assistant/catalog/rtk.h"
#include "assistant/catalog/specialists.h"
#include "assistant/chat/places.h"
#include "assistant/service/guards.h"
#include "assistant/service/state.h"
#include "base/text.h"
#include "base/uuid.h"

namespace lumvane::assistant::service {

namespace fs = std::filesystem;
using lumvane::assistant::chat::hub::ConversationHub;
using lumvane::assistant::chat::model::Dependencies;
using lumvane::assistant::chat::model::State;

// Lower case gives each id a single spelling, so ids can be compared as plain text. The lambda
// takes unsigned char because tolower is undefined for negative char values.
std::string new_chat_id() {
    std::string id = lumvane::base::new_uuid_v4();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// Gathers everything a model needs from the configuration. Each call builds a new Dependencies
// object, but the preferences are shared, so models made from the same pointer use the same store.
ChatModel create_model(const Config& config,
                       std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs) {
    auto deps = std::make_shared<Dependencies>();
    auto cli = Dependencies::cli(
        lumvane::assistant::account::cli::ClaudeCli{config.cli, config.args, config.env});
    deps->new_runner = std::move(cli.new_runner);
    deps->cli_version = std::move(cli.cli_version);
    deps->home = config.home;
    deps->environment = config.env;
    deps->claude_dir = config.home / ".claude";
    deps->projects = config.home / ".claude" / "projects";
    deps->prefs = std::move(prefs);
    deps->light_mode_settings = [](const fs::path& folder) {
        return lumvane::assistant::catalog::rtk::light_mode_settings(folder);
    };
    deps->specialist_prompt = [](const std::vector<std::string>& names) {
        return lumvane::assistant::catalog::specialists::system_prompt(names);
    };
    const fs::path chats_root = config.data_dir / "claude-chats";
    // The lambda owns copies of the paths, so it stays valid after the config reference passed to
    // this function is gone.
    deps->protected_places =
        [owner = lumvane::assistant::chat::places::Owner{config.home,
                                                         config.env,
                                                         config.data_dir,
                                                         chats_root,
                                                         {trust::kStoreFile, kPreferencesFile}}] {
            return lumvane::assistant::chat::places::protected_places(owner);
        };
    return ChatModel::create(std::move(deps), chats_root);
}

// trust_ reads config.data_dir while config_ takes config by move. Members initialize in the order
// the class declares them, not in the order written here, so trust_ has to be declared before
// config_.
Claude::Claude(Config config, Sink events,
               std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs,
               Times times)
    : preferences_(std::move(prefs)),
      trust_(std::make_shared<trust::TrustStore>(config.data_dir / trust::kStoreFile)),
      events_(std::move(events)),
      config_(std::move(config)),
      times_(times) {}

// Builds the facade in steps because the runtime may fail to start. In that case the half-built
// object is destroyed with hub_ still null, which shutdown() allows for, and the caller gets an
// Internal error instead of an exception.
Result<std::shared_ptr<Claude>> Claude::fresh_(
    Config config, Sink events,
    std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs, Times times) {
    std::shared_ptr<Claude> claude(
        new Claude(std::move(config), std::move(events), std::move(prefs), times));
    try {
        claude->runtime_ =
            std::make_unique<rt::Runtime>(rt::Options{.name = "lumvane-claude", .workers = 2});
    } catch (const std::exception& e) {
        return lumvane::core::Error::make(
            lumvane::core::ErrorCode::Internal,
            std::string("No se pudo arrancar el motor de Claude: ") + e.what());
    }
    {
        // Models made meanwhile start their effects on this runtime.
        rt::Enter inside(claude->runtime_->handle());
        // The factory holds its own copy of the configuration and a share of the preferences, not
        // a pointer to the facade that owns the hub.
        ConversationHub::Factory factory = [config = claude->config_,
                                            prefs = claude->preferences_] {
            return create_model(config, prefs);
        };
        claude->hub_ = std::make_unique<ConversationHub>(std::move(factory));
    }
    // The hooks capture the trust store alone. Capturing the shared facade would form an ownership
    // cycle through hub_, and its destructor would not run.
    claude->hub_->configure([trust = claude->trust_](const ChatModel& model) {
        model.set_disallowed_tools([](const fs::path&) { return git_forbidden(); });
        model.change_hooks([trust](lumvane::assistant::chat::model::Hooks& hooks) {
            hooks.settings_trusted = [trust](const fs::path& folder) {
                return trust->trusted(folder);
            };
        });
    });
    return claude;
}

Result<std::shared_ptr<Claude>> Claude::start(Config config, Sink events) {
    // The preferences path is built before config is moved into fresh_, which leaves the local
    // config unusable.
    auto prefs = std::make_shared<lumvane::assistant::account::preferences::FileDefaults>(
        config.data_dir / kPreferencesFile);
    return fresh_(std::move(config), std::move(events), std::move(prefs));
}

Claude::~Claude() {
    shutdown();
    // The models go while the runtime still runs, for the same reason as the
    // watchers. Then the runtime joins its workers: never reached on one of
    // them, since no task holds the facade.
    hub_.reset();
    runtime_.reset();
}

// May run more than once, as the destructor calls it again: the second pass finds no chats to
// close and stops whatever still runs.
void Claude::shutdown() {
    // Swapping the map out keeps the lock short. The waits below happen without chats_mutex_, so a
    // watcher or caller that needs it cannot deadlock with them.
    std::map<std::string, Chat> closed_ones;
    {
        std::lock_guard lock(chats_mutex_);
        closed_ones.swap(chats_);
    }
    // All watchers are told to end before the first wait, so they wind down together rather than
    // one after another.
    for (auto& [id, chat] : closed_ones) chat.watcher.abort();
    // A watcher parked on its chat's counter must end while the runtime
    // still runs: woken after the runtime is gone, its frame would be torn
    // down against a dead executor.
    for (auto& [id, chat] : closed_ones) chat.watcher.wait();
    closed_ones.clear();
    // Null when the runtime failed to start and fresh_ drops the unfinished object.
    if (!hub_) return;
    // First, so that what the programs stopped below leave ends as they end.
    for (const ChatModel& m : hub_->models()) m.end_leftovers();
    for (const ChatModel& m : hub_->models()) {
        // The choice is made inside read() and carried out after it returns, so terminate() and
        // stop() do not run within the model's own read. Active remote control wins over an
        // ordinary run: such a chat is terminated even when it is also running.
        enum {
            Nothing,
            Stop,
            Finish
        } action = m.read([](const State& e) {
            if (e.remote_control.active()) return Finish;
            if ((e.running || e.continuing) && e.runner) return Stop;
            return Nothing;
        });
        if (action == Finish)
            m.terminate();
        else if (action == Stop)
            m.stop();
    }
    end_programs();
}

// Stops whatever programs the models still hold and waits for their whole process groups, in two
// rounds: a polite stop, then SIGKILL. Each round lasts at most about times_.stop_grace and ends
// early once nothing is left.
void Claude::end_programs() {
    using lumvane::assistant::cli::runner::ClaudeRunner;
    // Runners are copied out of the models so they can be polled below without reading the models
    // again.
    std::vector<ClaudeRunner> runners;
    for (const ChatModel& m : hub_->models())
        m.read([&](const State& e) {
            if (e.runner) runners.push_back(*e.runner);
            if (e.suggestion_runner) runners.push_back(*e.suggestion_runner);
        });
    // Each program leads a process group of its own.
    std::vector<pid_t> groups;
    for (const ClaudeRunner& r : runners)
        // A group id of 0 would name the engine's own group.
        if (auto pid = r.pid(); pid && *pid > 0) groups.push_back(static_cast<pid_t>(*pid));
    if (groups.empty()) return;
    // Programs the chats left running (a wait for a suggestion or for
    // background work) get the same staged stop.
    for (const ClaudeRunner& r : runners) r.stop();
    // A group is ours while its leader is our child not yet reaped; once reaped,
    // only leftover members keep the id taken, so a process that carries it as
    // its own id is a stranger that reused it (ids wrap quickly).
    auto alive = [&](pid_t group) {
        // Signal 0 delivers nothing and only tests that the group exists. EPERM still means it
        // exists, so just the other errors count as gone.
        if (::kill(-group, 0) != 0 && errno != EPERM) return false;
        const bool leader_ours =
            std::any_of(runners.begin(), runners.end(), [&](const ClaudeRunner& r) {
                const auto pid = r.pid();
                return pid && static_cast<pid_t>(*pid) == group;
            });
        // Say group 4200 has lost its leader but child 4207 remains: the group probe succeeds, the
        // probe of process 4200 gives ESRCH, and the group is still ours. If a process 4200
        // answers and no runner claims that pid, it is left alone.
        return leader_ours || (::kill(group, 0) != 0 && errno == ESRCH);
    };
    // Both tests are needed: a runner may have ended while children it started live on in its
    // group.
    auto all_ended = [&] {
        return std::none_of(runners.begin(), runners.end(),
                            [](const ClaudeRunner& r) { return r.is_running(); }) &&
               std::none_of(groups.begin(), groups.end(), alive);
    };
    auto wait_until = [&](std::chrono::steady_clock::time_point deadline) {
        while (!all_ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    wait_until(std::chrono::steady_clock::now() + times_.stop_grace);
    if (all_ended()) return;
    // Past the grace what is left ends with its process group: the engine
    // never leaves a program of its own behind.
    for (pid_t group : groups)
        if (alive(group)) ::kill(-group, SIGKILL);
    // SIGKILL takes effect asynchronously, so this gives the processes time to disappear and be
    // reaped.
    wait_until(std::chrono::steady_clock::now() + times_.stop_grace);
}

// Blocks the calling thread until the version probe finishes on the runtime. A probe without a
// result gives a null version, while "available" stays true.
json Claude::status() {
    lumvane::assistant::account::cli::ClaudeCli program{config_.cli, config_.args, config_.env};
    const rt::Handle h = runtime_->handle();
    auto probe = program.cli_version(h);
    std::optional<lumvane::assistant::account::cli::Version> version =
        rt::block_on(h, std::move(probe));
    return json{{"available", true},
                {"path", lumvane::base::lossy_utf8_path(config_.cli)},
                {"version",
                 version ? json(lumvane::assistant::account::cli::cli_version::describe(*version))
                         : json(nullptr)}};
}

// Sends one event per burst of changes until the counter closes or the model is gone. The
// parameters are taken by value because a coroutine outlives the call that starts it, and
// references could dangle after the first suspension.
rt::Async<void> watch(std::string chat_id, lumvane::assistant::chat::model::WeakChatModel weak,
                      rt::ChangeCounter::Reader changes, std::shared_ptr<chat::Dates> dates,
                      std::shared_ptr<std::atomic<uint64_t>> seq, Sink events,
                      std::chrono::milliseconds coalesce) {
    std::vector<chat::ChatItem> previous_ones;
    bool sent = false;
    uint64_t previous_generation = 0;
    for (;;) {
        auto change = changes.changed();
        if (!co_await std::move(change)) co_return;
        auto pause = rt::sleep(coalesce);
        co_await std::move(pause);
        // Has to come after the pause and before the model is read. Changes made during the pause
        // are then covered by this pass, and one made during the read wakes the next pass instead
        // of being lost.
        changes.mark_seen();
        // The strong reference lasts for one pass only, so a waiting watcher does not keep a
        // closed chat's model alive.
        std::optional<ChatModel> model = weak.lock();
        if (!model) co_return;
        std::vector<chat::ChatItem> list = mapping::items(*model, *dates);
        const uint64_t generation = model->read([](const State& e) { return e.items_generation; });
        // A reset tells the receiver to replace its list. It is needed when items can't be matched
        // by position: on the first event, after a new generation, or when the list shrank.
        bool reset =
            !sent || generation != previous_generation || list.size() < previous_ones.size();
        // Indexing list is in range because a shorter list has already set reset. Going from ids
        // a, b, c to a, x, b, c differs at index 1 and forces a full resend.
        for (size_t i = 0; !reset && i < previous_ones.size(); ++i)
            if (list[i].id != previous_ones[i].id) reset = true;
        // Holds pointers into list, so list must stay unmodified until the JSON is built. With
        // previous items a, b and a current list of a, changed b, c, only b and c are chosen.
        std::vector<const chat::ChatItem*> chosen_ones;
        for (size_t i = 0; i < list.size(); ++i)
            if (reset || i >= previous_ones.size() || !(list[i] == previous_ones[i]))
                chosen_ones.push_back(&list[i]);
        // fetch_add returns the old value, so a counter at 4 yields event 5 and then holds the
        // last number given out. The state goes out even when no item changed; "items" is then
        // absent.
        json event{
            {"chatId", chat_id}, {"seq", seq->fetch_add(1) + 1}, {"state", state_json(*model)}};
        if (reset || !chosen_ones.empty()) {
            const auto per_item = model->attachments_by_item();
            json items = json::array();
            for (const chat::ChatItem* item : chosen_ones) {
                json j = mapping::to_json(*item);
                mapping::with_attachments(j, per_item);
                items.push_back(std::move(j));
            }
            event["items"] = json{{"reset", reset}, {"items", std::move(items)}};
        }
        // Released before the callback runs, so a slow receiver does not prolong the model's life.
        model.reset();
        events(std::move(event));
        previous_ones = std::move(list);
        previous_generation = generation;
        sent = true;
    }
}

}  // namespace lumvane::assistant::service
