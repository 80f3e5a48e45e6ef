/*
 * Creates chats and exposes their shared state under the Spanish-named interface. crear() calls
 * nuevo(), which makes one Interno, gives it the dependencies and runtime, and loads commands,
 * context windows and plan limits from the preferences if present. The ChatModel it returns holds
 * a pointer to that Interno, so const methods can change what lies behind it. Getters for the
 * conversation go through leer() and hand out copies; hooks are guarded separately by
 * ganchos_mutex.
 */
#include "assistant/chat/modelo.h"

#include "base/uuid.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

std::string nuevo_id() {
    return lumvane::base::new_uuid_v4();
}

namespace {

// All or nothing: a single element that is not a string yields an empty list, the same result as a
// missing preference or one that is not an array.
std::vector<std::string> leer_comandos(const cuenta::preferencias::Defaults& prefs) {
    std::optional<json> v = prefs.value("slashCommands");
    if (!v || !v->is_array()) return {};
    std::vector<std::string> comandos;
    for (const json& c : *v) {
        if (!c.is_string()) return {};
        comandos.push_back(c.get<std::string>());
    }
    return comandos;
}

std::map<std::string, uint64_t> leer_ventanas(const cuenta::preferencias::Defaults& prefs) {
    std::optional<json> v = prefs.value("contextWindows");
    if (!v || !v->is_object()) return {};
    std::map<std::string, uint64_t> ventanas;
    for (const auto& [modelo, tokens] : v->items()) {
        // Accepts unsigned numbers, and signed ones from zero up. With {"a": 200000, "b": -1} the
        // second entry fails the test and the result is empty, without "a".
        if (!tokens.is_number_unsigned() &&
            !(tokens.is_number_integer() && tokens.get<int64_t>() >= 0))
            return {};
        ventanas.emplace(modelo, tokens.get<uint64_t>());
    }
    return ventanas;
}

// Reports a bad shape through `legible`, which it only ever sets to false, because an empty result
// alone would not tell leer_limites() why there is no window.
std::optional<cc_cli::ayudas::UsageWindow> ventana_de(const json& par, bool& legible) {
    if (!par.is_array() || par.size() != 2 || !par[0].is_number() || !par[1].is_number()) {
        legible = false;
        return std::nullopt;
    }
    return cc_cli::ayudas::UsageWindow{par[0].get<double>(), par[1].get<double>()};
}

cc_cli::ayudas::PlanLimits leer_limites(const cuenta::preferencias::Defaults& prefs) {
    std::optional<json> v = prefs.value("planLimits");
    if (!v || !v->is_object()) return {};
    cc_cli::ayudas::PlanLimits limites;
    bool legible = true;
    if (auto it = v->find("five_hour"); it != v->end())
        limites.five_hour = ventana_de(*it, legible);
    if (auto it = v->find("seven_day"); it != v->end())
        limites.seven_day = ventana_de(*it, legible);
    // Checked after both windows are read: one malformed window discards the other as well, while
    // a key that is simply absent does not.
    if (!legible) return {};
    return limites;
}

// `cli` is a copy kept in the coroutine's frame, so the caller's object may go away while the
// probe is awaited.
rt::Async<std::optional<cuenta::cli::Version>> probar_version(cuenta::cli::ClaudeCli cli) {
    std::optional<rt::Handle> runtime = rt::Handle::current();
    // Outside a runtime the call blocks the current thread until the version is known.
    if (!runtime) co_return cli.cli_version();
    auto probe = cli.cli_version(*runtime);
    co_return co_await std::move(probe);
}

}  // namespace

// Finishes at once with no version and starts no program.
rt::Async<std::optional<cuenta::cli::Version>> Dependencias::sin_version() {
    co_return std::nullopt;
}

Dependencias::Cli Dependencias::cli(const cuenta::cli::ClaudeCli& program) {
    Cli cli;
    // The closures hold their own copy of `program`. The runner's environment is rebuilt from it
    // on every call, so runners don't share one.
    cli.new_runner = [program] {
        return ClaudeRunner(program.program, program.args,
                            cc_cli::runner::Entorno(program.env.begin(), program.env.end()));
    };
    cli.cli_version = [program] { return probar_version(program); };
    return cli;
}

trabajo::temporales::TemporarySessions Dependencias::temporary_sessions() const {
    return trabajo::temporales::TemporarySessions(claude_dir / "lumvane" / "temporales.json",
                                                  projects);
}

// Fills the state in place, before the handle that could share it is built. `dependencias` is
// copied into both Interno and Estado, so each keeps the object alive.
ChatModel ChatModel::nuevo(std::shared_ptr<const Dependencias> dependencias,
                           std::optional<rt::Handle> runtime) {
    auto in = std::make_shared<Interno>();
    in->dependencias = dependencias;
    in->runtime = std::move(runtime);
    Estado& e = in->estado;
    e.dependencias = dependencias;
    // Preferences are optional here: without them commands, windows and limits stay at their
    // defaults.
    if (dependencias->prefs) {
        e.slash_commands = leer_comandos(*dependencias->prefs);
        e.context_windows = leer_ventanas(*dependencias->prefs);
        e.plan_limits = leer_limites(*dependencias->prefs);
    }
    return ChatModel(std::move(in));
}

ChatModel ChatModel::crear(std::shared_ptr<const Dependencias> dependencias, fs::path chats_root,
                           std::optional<rt::Handle> runtime) {
    ChatModel m = nuevo(std::move(dependencias), std::move(runtime));
    m.con([&](Estado& e) { e.chats_root = std::move(chats_root); });
    return m;
}

// The copy lets callers invoke a hook without holding ganchos_mutex.
Ganchos ChatModel::ganchos() const {
    std::lock_guard lock(in_->ganchos_mutex);
    return in_->ganchos;
}

// Runs `change` under the lock, so several hooks can be replaced as one step. It should not call
// back into methods that take ganchos_mutex.
void ChatModel::cambiar_ganchos(const std::function<void(Ganchos&)>& change) const {
    std::lock_guard lock(in_->ganchos_mutex);
    change(in_->ganchos);
}

void ChatModel::set_disallowed_tools(
    std::function<std::vector<std::string>(const fs::path&)> f) const {
    std::lock_guard lock(in_->ganchos_mutex);
    in_->ganchos.disallowed_tools = std::move(f);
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
const Dependencias& ChatModel::dependencias() const {
    return *in_->dependencias;
}
std::optional<rt::Handle> ChatModel::runtime() const {
    return in_->runtime;
}

// Unlike runtime(), falls back to the runtime of the calling thread, and is empty when there is
// neither.
std::optional<rt::Handle> ChatModel::runtime_o_actual() const {
    if (in_->runtime) return in_->runtime;
    return rt::Handle::current();
}

std::optional<std::string> ChatModel::session_id() const {
    return leer([](const Estado& e) { return e.session_id; });
}
std::vector<ChatItem> ChatModel::items() const {
    return leer([](const Estado& e) { return e.items; });
}
std::string ChatModel::streaming_text() const {
    return leer([](const Estado& e) { return e.streaming_text; });
}
std::map<std::string, std::vector<fs::path>> ChatModel::attachments_by_item() const {
    return leer([](const Estado& e) { return e.attachments_by_item; });
}
std::optional<fs::path> ChatModel::project_dir() const {
    return leer([](const Estado& e) { return e.project_dir; });
}

// The latest call for an id wins, and the time is reduced to microseconds before it is stored.
void Estado::item_dates_now(const std::string& id) {
    item_dates.insert_or_assign(id, std::chrono::time_point_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now()));
}

}  // namespace engine::chat::modelo
