// One assistant turn up to the start of the program: the permission mode, the
// request from the chat's state, options, preferences and hooks, the two
// version gates, and what the run uses.

#include <charconv>

#include "base/text.h"
#include "base/uuid.h"
#include "assistant/account/cli_version.h"
#include "assistant/chat/modelo.h"
#include "assistant/chat/turno.h"
#include "modo_de_ajustes.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;
using cc_cli::runner::RunRequest;
using cc_cli::runner::RunStream;
using cuenta::cli::Version;

namespace turno {

// Reads a whole decimal number with an optional sign and brings it into 100,000 to 1,000,000.
// "+250000" gives 250000, "50000" gives 100000 and "2000000" gives 1000000, while "", "-" and
// "200k" give nothing.
std::optional<int64_t> tope_de_contexto(std::string_view texto) {
    std::string_view cifras = texto;
    bool negativo = false;
    if (!cifras.empty() && (cifras[0] == '+' || cifras[0] == '-')) {
        negativo = cifras[0] == '-';
        cifras.remove_prefix(1);
    }
    if (cifras.empty()) return std::nullopt;
    // from_chars takes a minus sign itself, so without this check "--5" would be read as -5 and
    // then negated.
    for (char c : cifras)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t valor = 0;
    auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), valor);
    if (error != std::errc() || fin != cifras.data() + cifras.size()) {
        // "-9223372036854775808" is the one value the positive side cannot hold.
        if (!(negativo && cifras == "9223372036854775808")) return std::nullopt;
        // Negating the minimum would overflow, so the sign is dropped once the value is set.
        valor = std::numeric_limits<int64_t>::min();
        negativo = false;
    }
    if (negativo) valor = -valor;
    // Every negative value ends at the lower bound: "-5" gives 100000.
    return std::clamp<int64_t>(valor, 100'000, 1'000'000);
}

// Compares numerically part by part, with missing parts as zero. 2.1.71 is before 2.1.221 because
// 71 < 221, though as text it would sort after; 2.1 and 2.1.0 are equal, so neither is before the
// other.
bool anterior_a(const Version& version, const Version& referencia) {
    const size_t n = std::max({version.size(), referencia.size(), size_t{3}});
    for (size_t i = 0; i < n; ++i) {
        const int64_t a = i < version.size() ? version[i] : 0;
        const int64_t b = i < referencia.size() ? referencia[i] : 0;
        if (a != b) return a < b;
    }
    return false;
}

}  // namespace turno

namespace {

// The blocking pool's result, or `neutro` when the work failed.
template <class F, class R = std::invoke_result_t<F>>
rt::Async<R> en_segundo_plano(const ChatModel& modelo, F f, R neutro) {
    // The chat's own runtime goes first, then the caller's current one. With neither, f runs
    // inline in this coroutine and blocks it until done.
    std::optional<rt::Handle> runtime = modelo.runtime() ? modelo.runtime() : rt::Handle::current();
    if (!runtime) co_return f();
    R r = neutro;
    try {
        auto trabajo = runtime->spawn_blocking(std::move(f));
        r = co_await std::move(trabajo);
    } catch (...) {
        r = std::move(neutro);
    }
    co_return r;
}

// The parameters are taken by value so that the coroutine's frame owns them: it is suspended
// several times, and references to the caller's arguments could dangle by then.
rt::Async<void> correr(ChatModel modelo, fs::path folder, std::vector<fs::path> attachments,
                       std::string text, std::optional<std::string> explicito, ClaudeRunner runner,
                       Ganchos hooks) {
    const Dependencias& deps = modelo.dependencias();

    // 1. The permission mode.
    std::string modo;
    // A mode given with the send wins outright, and the settings are then not read at all.
    if (explicito) {
        modo = *explicito;
    } else {
        auto lectura = leer_modo(modelo, folder);
        const std::optional<std::string> de_ajustes = co_await std::move(lectura);
        // The chat's mode is read after the wait, so a change made while the settings were loading
        // still counts for this turn.
        const std::optional<std::string> del_chat =
            modelo.leer([](const Estado& e) { return e.mode; });
        const std::optional<std::string> preferencia =
            deps.prefs ? deps.prefs->string("permissionMode") : std::nullopt;
        modo = ChatModel::modo_del_turno(del_chat, de_ajustes, preferencia, false);
    }

    // 2. The request from the chat's state.
    RunRequest peticion;
    std::vector<std::string> helpers;
    // One access to the state takes these fields, so the session, the model and the options come
    // from the same moment. The helpers are copied out for the call to specialist_prompt, which is
    // made outside the access.
    modelo.leer([&](const Estado& e) {
        peticion.prompt = ChatModel::full_prompt(text, attachments);
        peticion.folder = lumvane::base::lossy_utf8_path(folder);
        peticion.resume = e.session_id;
        peticion.model = e.model;
        peticion.disallowed_tools = hooks.disallowed_tools(folder);
        // With web off, both web tools join whatever the hooks already forbid for this folder.
        if (!e.web) {
            peticion.disallowed_tools.push_back("WebSearch");
            peticion.disallowed_tools.push_back("WebFetch");
        }
        peticion.isolated = e.light;
        peticion.worktree_base_head = true;
        peticion.disable_auto_memory = e.temporary;
        helpers = e.helpers;
    });

    // 3. to 5. Hooks and settings that may touch the file system.
    {
        // The hook and the folder are copied into the task, which then needs nothing from this
        // frame. If it fails, the empty list adds no folders and the turn goes on.
        auto extra = hooks.extra_folders;
        auto carpetas = en_segundo_plano(
            modelo, [extra, folder] { return extra(folder); }, std::vector<fs::path>{});
        const std::vector<fs::path> lista = co_await std::move(carpetas);
        for (const fs::path& p : lista)
            peticion.add_dirs.push_back(lumvane::base::lossy_utf8_path(p));
    }
    // Only an isolated run asks for these settings; if the work fails they stay unset and the turn
    // still starts.
    if (peticion.isolated) {
        auto ligero = deps.light_mode_settings;
        const fs::path claude_dir = deps.claude_dir;
        auto ajustes = en_segundo_plano(
            modelo, [ligero, claude_dir] { return ligero(claude_dir); },
            std::optional<std::string>{});
        peticion.settings = co_await std::move(ajustes);
    }
    peticion.agents = hooks.agents_json(folder);
    const std::optional<std::string> especialistas = deps.specialist_prompt(helpers);

    // 6. to 9. Suggestions, agent, effort, system prompt and the context cap.
    std::optional<std::optional<bool>> sugerencias;
    const std::optional<json> preferencia_sugerencias =
        deps.prefs ? deps.prefs->value("promptSuggestions") : std::nullopt;
    // Only a stored boolean false turns suggestions off. A missing preference, or one of another
    // type such as the string "false", leaves them on.
    const bool pedir_sugerencias =
        !(preferencia_sugerencias && preferencia_sugerencias->is_boolean() &&
          !preferencia_sugerencias->get<bool>());
    const std::optional<std::string> tope_texto =
        deps.prefs ? deps.prefs->string("autocompactSetting") : std::nullopt;
    modelo.con([&](Estado& e) {
        if (pedir_sugerencias) {
            // The same fresh id goes into the state and into the callback, which hands it back
            // with the suggestion, so a suggestion can be told apart from one asked for by another
            // turn.
            std::string ficha = lumvane::base::new_uuid_v4();
            e.suggestion_turn = ficha;
            e.suggestion_runner = runner;
            // The state holds the runner and the runner gets this callback, so a strong handle
            // here could keep the chat alive through itself. If the chat is gone, lock gives
            // nothing and the suggestion is dropped.
            WeakChatModel debil = modelo.weak();
            runner.al_sugerir([debil, ficha](const std::string& sugerencia) {
                if (auto m = debil.lock()) m->receive_prompt_suggestion(sugerencia, ficha);
            });
            peticion.prompt_suggestions = true;
        }
        peticion.agent = e.agent;
        peticion.effort = e.effort;
        std::string sistema;
        if (e.system_prompt_extra) sistema = *e.system_prompt_extra;
        if (especialistas) {
            // The space is added only between two parts: "A" and "B" give "A B". With neither part
            // the request's field stays unset.
            if (!sistema.empty()) sistema += ' ';
            sistema += *especialistas;
        }
        if (!sistema.empty()) peticion.append_system_prompt = std::move(sistema);
        // The flag is cleared along with the save, so later turns do not save again unless it is
        // set anew.
        if (e.helpers_pending) {
            e.helpers_pending = false;
            e.save_options();
        }
        // Text that is no number leaves the cap unset, and the version gate for it is then
        // skipped.
        if (tope_texto) peticion.autocompact = turno::tope_de_contexto(*tope_texto);
    });

    // 10. Auto mode needs 2.1.71.
    peticion.permission_mode = modo;
    if (modo == "auto") {
        auto sonda = deps.cli_version();
        const std::optional<Version> version = co_await std::move(sonda);
        // An unknown version passes the gate. 2.1.70 falls back to the default mode, while 2.1.71
        // itself keeps Auto.
        if (version && turno::anterior_a(*version, {2, 1, 71})) {
            peticion.permission_mode = "default";
            modelo.show_switch_notice("Tu CLI (" + cuenta::cli::cli_version::describe(*version) +
                                      ") es anterior a 2.1.71 y no admite el modo Auto: se usa "
                                      "el modo por defecto. Actualiza Claude Code para usar Auto.");
        }
    }
    // 11. The context cap needs 2.1.221.
    if (peticion.autocompact) {
        auto sonda = deps.cli_version();
        const std::optional<Version> version = co_await std::move(sonda);
        // Here too an unknown version passes: 2.1.220 loses the cap and 2.1.221 keeps it.
        if (version && turno::anterior_a(*version, {2, 1, 221})) {
            peticion.autocompact.reset();
            const std::string texto = cuenta::cli::cli_version::describe(*version);
            modelo.con([&](Estado& e) {
                // The cap is dropped on every such turn, but the notice is shown only while this
                // flag is unset. Testing and setting it in one access keeps it to a single notice.
                if (e.autocompact_notice_shown) return;
                e.autocompact_notice_shown = true;
                e.show_switch_notice("Tu CLI (" + texto +
                                     ") es anterior a 2.1.221 y no admite el tope de contexto: se "
                                     "envía sin él. Actualiza Claude Code para usarlo.");
            });
        }
    }

    // 13. What the run uses.
    modelo.con([&](Estado& e) {
        // These come from the request and not from the chosen mode, so they hold the values left
        // by the gates: a refused "auto" is recorded as "default". They must be copied before the
        // request is moved into the run below.
        e.process_permission_mode = peticion.permission_mode;
        e.process_model = peticion.model;
        e.streamed_tokens = 0;
    });

    // 14. Start.
    RunStream stream = runner.run(std::move(peticion));
    // The hooks are moved away only here, after their last use in this function; from now on the
    // event loop owns them, and this coroutine ends when the loop does.
    auto bucle = turno::leer_eventos(modelo, std::move(stream), runner, std::move(hooks));
    co_await std::move(bucle);
}

}  // namespace

// Hands a copy of this handle and all the arguments to the coroutine, so the caller need not keep
// its own ChatModel alive while the turn runs.
rt::Async<void> ChatModel::run(fs::path folder, std::vector<fs::path> attachments, std::string text,
                               std::optional<std::string> mode, envio::Envio envio,
                               ClaudeRunner runner, Ganchos hooks) const {
    // A message of this system leaves every option of the send unset, so the
    // turn uses none of them.
    (void)envio;
    return correr(*this, std::move(folder), std::move(attachments), std::move(text),
                  std::move(mode), std::move(runner), std::move(hooks));
}

}  // namespace engine::chat::modelo
