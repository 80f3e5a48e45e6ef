/*
 * Builds the dependencies and the shared state behind a chat handle, and gives callers their view
 * of both. create() goes through fresh_(), which allocates one Internal and fills its State from
 * the stored preferences when there are some; create() then sets the chats folder. Methods reach
 * that Internal through in_, which is why const methods can still change hooks. Conversation data
 * is fetched through read() and comes back as copies, while the hooks sit behind a mutex of their
 * own. A stored preference of the wrong shape is dropped whole, not half applied.
 */
#include "assistant/chat/model.h"

#include "base/uuid.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

std::string new_id() {
    return lumvane::base::new_uuid_v4();
}

namespace {

// One entry that is not a string discards the whole list: ["a", 3] gives an empty list, not ["a"].
// A missing value gives an empty list too.
std::vector<std::string> read_commands(
    const lumvane::assistant::account::preferences::Defaults& prefs) {
    std::optional<json> v = prefs.value("slashCommands");
    if (!v || !v->is_array()) return {};
    std::vector<std::string> commands;
    for (const json& c : *v) {
        if (!c.is_string()) return {};
        commands.push_back(c.get<std::string>());
    }
    return commands;
}

std::map<std::string, uint64_t> read_windows(
    const lumvane::assistant::account::preferences::Defaults& prefs) {
    std::optional<json> v = prefs.value("contextWindows");
    if (!v || !v->is_object()) return {};
    std::map<std::string, uint64_t> windows;
    for (const auto& [model, tokens] : v->items()) {
        // A count may be held as a signed integer and still be valid, so that case is checked for
        // its sign before the conversion to uint64_t. A negative or fractional count empties the
        // whole result.
        if (!tokens.is_number_unsigned() &&
            !(tokens.is_number_integer() && tokens.get<int64_t>() >= 0))
            return {};
        windows.emplace(model, tokens.get<uint64_t>());
    }
    return windows;
}

// Expects exactly two numbers. On another shape it clears `readable` and never sets it back, so a
// caller can pass one flag through several calls and test it once.
std::optional<lumvane::assistant::cli::helpers::UsageWindow> window_of(const json& pair,
                                                                       bool& readable) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number()) {
        readable = false;
        return std::nullopt;
    }
    return lumvane::assistant::cli::helpers::UsageWindow{pair[0].get<double>(),
                                                         pair[1].get<double>()};
}

lumvane::assistant::cli::helpers::PlanLimits read_limits(
    const lumvane::assistant::account::preferences::Defaults& prefs) {
    std::optional<json> v = prefs.value("planLimits");
    if (!v || !v->is_object()) return {};
    lumvane::assistant::cli::helpers::PlanLimits limits;
    bool readable = true;
    if (auto it = v->find("five_hour"); it != v->end()) limits.five_hour = window_of(*it, readable);
    if (auto it = v->find("seven_day"); it != v->end()) limits.seven_day = window_of(*it, readable);
    // An absent window is fine and stays unset, but a present one that can't be read drops both: a
    // good five_hour beside "seven_day": null gives empty limits.
    if (!readable) return {};
    return limits;
}

// Takes the program by value so that the coroutine's frame owns it across the suspension.
rt::Async<std::optional<lumvane::assistant::account::cli::Version>> probe_version(
    lumvane::assistant::account::cli::ClaudeCli cli) {
    std::optional<rt::Handle> runtime = rt::Handle::current();
    // With no runtime to hand the work to, the version is asked for directly, on the calling
    // thread.
    if (!runtime) co_return cli.cli_version();
    auto probe = cli.cli_version(*runtime);
    co_return co_await std::move(probe);
}

}  // namespace

rt::Async<std::optional<lumvane::assistant::account::cli::Version>>
Dependencies::without_version() {
    co_return std::nullopt;
}

Dependencies::Cli Dependencies::cli(const lumvane::assistant::account::cli::ClaudeCli& program) {
    Cli cli;
    // Both closures copy `program`, since they outlive the reference passed in.
    cli.new_runner = [program] {
        return ClaudeRunner(
            program.program, program.args,
            lumvane::assistant::cli::runner::Environment(program.env.begin(), program.env.end()));
    };
    cli.cli_version = [program] { return probe_version(program); };
    return cli;
}

work::temporaries::TemporarySessions Dependencies::temporary_sessions() const {
    return work::temporaries::TemporarySessions(claude_dir / "lumvane" / "temporales.json",
                                                projects);
}

// The State is written directly because no ChatModel exists yet through which others could reach
// it. With null prefs the three preference fields keep their defaults.
ChatModel ChatModel::fresh_(std::shared_ptr<const Dependencies> dependencies,
                            std::optional<rt::Handle> runtime) {
    auto in = std::make_shared<Internal>();
    in->dependencies = dependencies;
    in->runtime = std::move(runtime);
    State& e = in->state;
    e.dependencies = dependencies;
    if (dependencies->prefs) {
        e.slash_commands = read_commands(*dependencies->prefs);
        e.context_windows = read_windows(*dependencies->prefs);
        e.plan_limits = read_limits(*dependencies->prefs);
    }
    return ChatModel(std::move(in));
}

ChatModel ChatModel::create(std::shared_ptr<const Dependencies> dependencies, fs::path chats_root,
                            std::optional<rt::Handle> runtime) {
    ChatModel m = fresh_(std::move(dependencies), std::move(runtime));
    m.with([&](State& e) { e.chats_root = std::move(chats_root); });
    return m;
}

// Returns a copy, so a hook is called after the mutex is released.
Hooks ChatModel::hooks() const {
    std::lock_guard lock(in_->hooks_mutex);
    return in_->hooks;
}

// `change` runs with the mutex held: it should not call hooks() or set_disallowed_tools(), which
// lock the same one.
void ChatModel::change_hooks(const std::function<void(Hooks&)>& change) const {
    std::lock_guard lock(in_->hooks_mutex);
    change(in_->hooks);
}

void ChatModel::set_disallowed_tools(
    std::function<std::vector<std::string>(const fs::path&)> f) const {
    std::lock_guard lock(in_->hooks_mutex);
    in_->hooks.disallowed_tools = std::move(f);
}

rt::ChangeCounter::Reader ChatModel::subscribe() const {
    return in_->version.subscribe();
}
uint64_t ChatModel::version() const {
    return in_->version.value();
}
WeakChatModel ChatModel::weak() const {
    return WeakChatModel(*this);
}
const Dependencies& ChatModel::dependencies() const {
    return *in_->dependencies;
}
std::optional<rt::Handle> ChatModel::runtime() const {
    return in_->runtime;
}

// Prefers the runtime given at creation; the calling thread's own is the fallback, so the result
// can differ between threads and can be empty.
std::optional<rt::Handle> ChatModel::runtime_or_current() const {
    if (in_->runtime) return in_->runtime;
    return rt::Handle::current();
}

std::optional<std::string> ChatModel::session_id() const {
    return read([](const State& e) { return e.session_id; });
}
std::vector<ChatItem> ChatModel::items() const {
    return read([](const State& e) { return e.items; });
}
std::string ChatModel::streaming_text() const {
    return read([](const State& e) { return e.streaming_text; });
}
std::map<std::string, std::vector<fs::path>> ChatModel::attachments_by_item() const {
    return read([](const State& e) { return e.attachments_by_item; });
}
std::optional<fs::path> ChatModel::project_dir() const {
    return read([](const State& e) { return e.project_dir; });
}

// Dating the same id again replaces the earlier date. The clock's value is cut to microseconds,
// the precision the map is given.
void State::item_dates_now(const std::string& id) {
    item_dates.insert_or_assign(id, std::chrono::time_point_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now()));
}

}  // namespace lumvane::assistant::chat::model
