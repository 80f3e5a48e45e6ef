// One assistant turn up to the start of the program: the permission mode, the
// request from the chat's state, options, preferences and hooks, the two
// version gates, and what the run uses.

#include <charconv>
#include <cstdlib>

#include "assistant/account/cli_version.h"
#include "assistant/chat/gate.h"
#include "assistant/chat/git_folders.h"
#include "assistant/chat/model.h"
#include "assistant/chat/turn.h"
#include "base/text.h"
#include "base/uuid.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;
using lumvane::assistant::account::cli::Version;
using lumvane::assistant::cli::runner::RunRequest;
using lumvane::assistant::cli::runner::RunStream;

namespace turn {

std::optional<int64_t> context_cap(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        // "-9223372036854775808" is the one value the positive side cannot hold.
        if (!(negative && digits == "9223372036854775808")) return std::nullopt;
        value = std::numeric_limits<int64_t>::min();
        negative = false;
    }
    if (negative) value = -value;
    return std::clamp<int64_t>(value, 100'000, 1'000'000);
}

bool older_than(const Version& version, const Version& reference) {
    const size_t n = std::max({version.size(), reference.size(), size_t{3}});
    for (size_t i = 0; i < n; ++i) {
        const int64_t a = i < version.size() ? version[i] : 0;
        const int64_t b = i < reference.size() ? reference[i] : 0;
        if (a != b) return a < b;
    }
    return false;
}

}  // namespace turn

namespace {

// The blocking pool's result, or `fallback_value` when the work failed.
template <class F, class R = std::invoke_result_t<F>>
rt::Async<R> in_background(const ChatModel& model, F f, R fallback_value) {
    std::optional<rt::Handle> runtime = model.runtime() ? model.runtime() : rt::Handle::current();
    if (!runtime) co_return f();
    R r = fallback_value;
    try {
        auto work = runtime->spawn_blocking(std::move(f));
        r = co_await std::move(work);
    } catch (...) {
        r = std::move(fallback_value);
    }
    co_return r;
}

// GCC 12 pairs the frame allocation asio inlines here (aligned_alloc) with the frame's own
// operator delete, which frees it through the same allocator, and reports a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
rt::Async<void> run_it(ChatModel model, fs::path folder, std::vector<fs::path> attachments,
                       std::string text, std::optional<std::string> explicit_, ClaudeRunner runner,
                       Hooks hooks) {
    const Dependencies& deps = model.dependencies();

    // 1. The permission mode: the chat's own, always passed to the program,
    // so that no settings file, the user's or the repository's, picks it.
    // Whatever it comes from, no turn bypasses the prompts.
    std::string mode;
    if (explicit_) {
        mode = ChatModel::without_bypass(*explicit_);
    } else {
        const std::optional<std::string> of_chat =
            model.read([](const State& e) { return e.mode; });
        const std::optional<std::string> preference =
            deps.prefs ? deps.prefs->string("permissionMode") : std::nullopt;
        mode = ChatModel::turn_mode(of_chat, std::nullopt, preference, true);
    }

    // 2. The request from the chat's state.
    RunRequest request_;
    std::vector<std::string> helpers;
    model.read([&](const State& e) {
        request_.prompt = ChatModel::full_prompt(text, attachments);
        request_.folder = lumvane::base::lossy_utf8_path(folder);
        request_.resume = e.session_id;
        request_.model = e.model;
        request_.disallowed_tools = hooks.disallowed_tools(folder);
        if (!e.web) {
            request_.disallowed_tools.push_back("WebSearch");
            request_.disallowed_tools.push_back("WebFetch");
        }
        request_.isolated = e.light;
        request_.worktree_base_head = true;
        request_.disable_auto_memory = e.temporary;
        helpers = e.helpers;
    });

    // 3. to 5. Hooks and settings that may touch the file system.
    {
        auto extra = hooks.extra_folders;
        auto folders = in_background(
            model, [extra, folder] { return extra(folder); }, std::vector<fs::path>{});
        const std::vector<fs::path> list = co_await std::move(folders);
        for (const fs::path& p : list)
            request_.add_dirs.push_back(lumvane::base::lossy_utf8_path(p));
    }
    {
        // The program asks before editing inside them, and before reading or
        // editing a protected place, whatever its mode.
        auto folders = in_background(
            model, [folder] { return git_folders::of(folder); }, std::vector<fs::path>{});
        const std::vector<fs::path> list = co_await std::move(folders);
        for (const fs::path& p : list)
            request_.git_folders.push_back(lumvane::base::lossy_utf8_path(p));
        auto listing = in_background(
            model, [f = deps.protected_places] { return f(); }, std::vector<fs::path>{});
        const std::vector<fs::path> protected_list = co_await std::move(listing);
        for (const fs::path& p : protected_list)
            request_.protected_places.push_back(lumvane::base::lossy_utf8_path(p));
        // And the engine looks at every call first, in every mode: the
        // program runs many unasked, judging by its own lists.
        std::vector<fs::path> temp_roots = {"/tmp"};
        for (const char* name : {"TMPDIR", "CLAUDE_CODE_TMPDIR"})
            if (const char* value = std::getenv(name); value && value[0] == '/')
                temp_roots.emplace_back(value);
        request_.gate = [folder, places = deps.protected_places, home = deps.home,
                         program = deps.claude_dir, temp_roots = std::move(temp_roots)](
                            const lumvane::assistant::cli::Json& hook_input) {
            return gate::asks(hook_input, gate::Place{folder, places(), home, program, temp_roots});
        };
    }
    {
        auto trusted = hooks.settings_trusted;
        auto check = in_background(
            model, [trusted, folder] { return trusted(folder); }, false);
        const bool untrusted = !co_await std::move(check);
        request_.untrusted_settings = untrusted;
        model.with([&](State& e) { e.untrusted_settings = untrusted; });
    }
    if (request_.isolated) {
        auto light = deps.light_mode_settings;
        const fs::path claude_dir = deps.claude_dir;
        auto settings = in_background(
            model, [light, claude_dir] { return light(claude_dir); }, std::optional<std::string>{});
        request_.settings = co_await std::move(settings);
    }
    request_.agents = hooks.agents_json(folder);
    const std::optional<std::string> specialists = deps.specialist_prompt(helpers);

    // 6. to 9. Suggestions, agent, effort, system prompt and the context cap.
    std::optional<std::optional<bool>> suggestions;
    const std::optional<json> suggestions_preference =
        deps.prefs ? deps.prefs->value("promptSuggestions") : std::nullopt;
    const bool request_suggestions =
        !(suggestions_preference && suggestions_preference->is_boolean() &&
          !suggestions_preference->get<bool>());
    const std::optional<std::string> text_cap =
        deps.prefs ? deps.prefs->string("autocompactSetting") : std::nullopt;
    model.with([&](State& e) {
        if (request_suggestions) {
            std::string ticket = lumvane::base::new_uuid_v4();
            e.suggestion_turn = ticket;
            e.suggestion_runner = runner;
            WeakChatModel weak = model.weak();
            runner.on_suggest([weak, ticket](const std::string& suggestion) {
                if (auto m = weak.lock()) m->receive_prompt_suggestion(suggestion, ticket);
            });
            request_.prompt_suggestions = true;
        }
        request_.agent = e.agent;
        request_.effort = e.effort;
        std::string system;
        if (e.system_prompt_extra) system = *e.system_prompt_extra;
        if (specialists) {
            if (!system.empty()) system += ' ';
            system += *specialists;
        }
        if (!system.empty()) request_.append_system_prompt = std::move(system);
        if (e.helpers_pending) {
            e.helpers_pending = false;
            e.save_options();
        }
        if (text_cap) request_.autocompact = turn::context_cap(*text_cap);
    });

    // 10. Auto mode needs 2.1.71.
    request_.permission_mode = mode;
    if (mode == "auto") {
        auto probe = deps.cli_version();
        const std::optional<Version> version = co_await std::move(probe);
        if (version && turn::older_than(*version, {2, 1, 71})) {
            request_.permission_mode = "default";
            model.show_switch_notice(
                "Tu CLI (" + lumvane::assistant::account::cli::cli_version::describe(*version) +
                ") es anterior a 2.1.71 y no admite el modo Auto: se usa "
                "el modo por defecto. Actualiza Claude Code para usar Auto.");
        }
    }
    // 11. The context cap needs 2.1.221.
    if (request_.autocompact) {
        auto probe = deps.cli_version();
        const std::optional<Version> version = co_await std::move(probe);
        if (version && turn::older_than(*version, {2, 1, 221})) {
            request_.autocompact.reset();
            const std::string version_text =
                lumvane::assistant::account::cli::cli_version::describe(*version);
            model.with([&](State& e) {
                if (e.autocompact_notice_shown) return;
                e.autocompact_notice_shown = true;
                e.show_switch_notice("Tu CLI (" + version_text +
                                     ") es anterior a 2.1.221 y no admite el tope de contexto: se "
                                     "envía sin él. Actualiza Claude Code para usarlo.");
            });
        }
    }

    // 13. What the run uses.
    model.with([&](State& e) {
        e.process_permission_mode = request_.permission_mode;
        e.process_model = request_.model;
        e.streamed_tokens = 0;
    });

    // 14. Start.
    RunStream stream = runner.run(std::move(request_));
    auto loop = turn::read_events(model, std::move(stream), runner, std::move(hooks));
    co_await std::move(loop);
}
#pragma GCC diagnostic pop

}  // namespace

rt::Async<void> ChatModel::run(fs::path folder, std::vector<fs::path> attachments, std::string text,
                               std::optional<std::string> mode,
                               send_request::SendRequest send_request, ClaudeRunner runner,
                               Hooks hooks) const {
    // A message of this system leaves every option of the send unset, so the
    // turn uses none of them.
    (void)send_request;
    return run_it(*this, std::move(folder), std::move(attachments), std::move(text),
                  std::move(mode), std::move(runner), std::move(hooks));
}

}  // namespace lumvane::assistant::chat::model
