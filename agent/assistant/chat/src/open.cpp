// Opening a conversation in a chat: a session of the assistant's list, or a
// blank one. The only place where a chat's conversation changes.

#include <array>

#include "assistant/chat/model.h"
#include "assistant/transcripts/context_usage.h"
#include "base/text.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kAlias = {"opus", "sonnet", "haiku", "fable"};

// What decide() hands to open_chat() once the state is released. A null reader with `opens` set
// means a blank conversation, with nothing to load.
struct Decision {
    bool opens = false;
    bool left_temporary = false;
    std::shared_ptr<Reader> reader;
};

// A value of the wrong type counts as absent, so a damaged option falls back to unset instead of
// throwing.
std::optional<std::string> text_of(const json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool boolean_of(const json& options, const char* key, bool by_default) {
    auto it = options.find(key);
    if (it == options.end() || !it->is_boolean()) return by_default;
    return it->get<bool>();
}

// Sets each option even when nothing was saved, so none carries over from the previous
// conversation. Without a saved object, web is true, light and helpersPending are false, and the
// rest is unset.
void restore_options(State& e, const std::optional<json>& saved_ones) {
    const json options = saved_ones && saved_ones->is_object() ? *saved_ones : json::object();
    e.web = boolean_of(options, "web", true);
    e.light = boolean_of(options, "light", false);
    e.effort = text_of(options, "effort");
    e.mode = text_of(options, "mode");
    e.helpers.clear();
    if (auto it = options.find("helpers"); it != options.end() && it->is_array()) {
        for (const json& h : *it) {
            if (!h.is_string()) {
                // One entry that is not a string empties the list, so a partial set of helpers is
                // never restored.
                e.helpers.clear();
                break;
            }
            e.helpers.push_back(h.get<std::string>());
        }
    }
    e.helpers_pending = boolean_of(options, "helpersPending", false);
    e.model = text_of(options, "model");
}

// Everything that belonged to the conversation the chat leaves.
void clear_conversation(State& e) {
    e.items.clear();
    // Moves on together with the emptied list, so a change of conversation shows in the generation
    // too.
    e.items_generation += 1;
    e.subagents.clear();
    e.shells.clear();
    e.subagent_runs.clear();
    e.file_subagent_ids.clear();
    e.backgrounded_agents.clear();
    e.context_tokens.reset();
    e.model_id.reset();
    e.attachments_by_item.clear();
    e.item_dates.clear();
    e.error.reset();
    e.allowed_scopes.clear();
    e.end_of_task_done = false;
    e.end_of_task_tools.clear();
    e.failed_text.reset();
}

// Makes the whole switch in one pass over the state, or refuses it before changing the
// conversation. The order matters: the old session id is needed for the purge and for storing the
// draft, so it is replaced only after both.
Decision decide(
    State& e, const std::optional<lumvane::assistant::transcripts::index::SessionSummary>& summary,
    const std::optional<fs::path>& folder) {
    const std::optional<std::string> target =
        summary ? std::optional<std::string>(summary->id) : std::nullopt;
    // A blank target is never the same conversation, even when the chat is already blank.
    const bool same = target && e.session_id && *target == *e.session_id;
    // A running chat is not reopened, not even on its own session; the notice appears only for a
    // real switch.
    if (e.running) {
        if (!same)
            e.show_switch_notice(
                "Claude está respondiendo en este chat. Espera a que termine, o pulsa Detener, "
                "para cambiar.");
        return {};
    }
    if (e.continuing && !same) return {};

    e.clear_prompt_suggestion();
    const Dependencies& deps = *e.dependencies;
    lumvane::assistant::account::preferences::Defaults& prefs = *deps.prefs;
    const work::temporaries::TemporarySessions temporaries = deps.temporary_sessions();

    Decision decision;
    decision.opens = true;
    // Leaving a temporary session deletes it along with its saved options and agent. Reopening the
    // same one keeps it.
    if (e.session_id && !same && temporaries.contains(*e.session_id)) {
        temporaries.purge(*e.session_id);
        prefs.remove("options." + *e.session_id);
        prefs.remove("agent." + *e.session_id);
        decision.left_temporary = true;
    }

    // Drafts are kept by session id, with the empty key for a blank chat. The old draft is stored
    // before the new one is looked up, because the lookup overwrites the same two fields.
    const std::string old_key = e.session_id.value_or("");
    if (!e.draft_text.empty() || !e.draft_attachments.empty())
        deps.drafts->store(old_key, {e.draft_text, e.draft_attachments});
    else
        deps.drafts->remove(old_key);
    if (auto draft = deps.drafts->get(target.value_or(""))) {
        e.draft_text = std::move(draft->text);
        e.draft_attachments = std::move(draft->attachments);
    } else {
        e.draft_text.clear();
        e.draft_attachments.clear();
    }

    // A given folder wins. Without one, a session keeps the current folder, and a blank chat drops
    // it unless the preference says "last".
    if (folder)
        e.project_dir = *folder;
    else if (!target && prefs.string("newConversationFolder") != "last")
        e.project_dir.reset();

    clear_conversation(e);

    e.session_id = target;
    e.transcript_path = summary ? std::optional<fs::path>(summary->path) : std::nullopt;
    e.worktree_name = summary ? summary->worktree : std::nullopt;
    e.worktree = e.worktree_name.has_value();
    e.agent = target ? prefs.string("agent." + *target) : std::nullopt;
    restore_options(e, target ? prefs.value("options." + *target) : std::nullopt);
    e.temporary = target && temporaries.contains(*target);
    e.reader = summary ? Reader::fresh_(summary->path) : nullptr;
    decision.reader = e.reader;
    return decision;
}

// The model alias a reported model id names, or the id itself.
std::string alias_of(const std::string& model_id) {
    const std::string lowercase = lumvane::base::to_lower(model_id);
    // The first alias found anywhere in the lowercased id wins: "claude-Opus-4" gives "opus", and
    // an id with none of the four comes back with its case intact.
    for (std::string_view alias : kAlias)
        if (lowercase.find(alias) != std::string::npos) return std::string(alias);
    return model_id;
}

// Switches the state first, then loads the transcript in steps that may suspend. A newer open can
// run in between, so results are applied only while this call's reader is still the chat's.
// Returns false only when decide() refused; a failed read still counts as opened.
rt::Async<bool> open_chat(
    ChatModel model, std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
    std::optional<fs::path> folder) {
    Decision decision = model.with([&](State& e) { return decide(e, summary, folder); });
    if (!decision.opens) co_return false;
    // Called outside with(), after the switch is complete, so the hook doesn't run in the middle
    // of the state change.
    if (decision.left_temporary) model.hooks().temporary_session_left();
    if (!decision.reader) co_return true;

    std::shared_ptr<Reader> reader = decision.reader;
    // `summary` has a value here, since decide() creates a reader only from one.
    const fs::path transcript = summary->path;
    ChatModel::Handler handler = [reader](State& e, std::vector<ChatItem> items) {
        // A later open replaced the reader: its results win.
        if (e.reader != reader) return false;
        e.items = std::move(items);
        return true;
    };
    auto load =
        model.load_items(reader, 50, std::move(handler), ChatModel::OnReadFailure::EmptyList);
    std::optional<bool> loaded = co_await std::move(load);
    if (loaded && *loaded) {
        auto reloads = model.reload_subagents(transcript);
        co_await std::move(reloads);
    }

    std::optional<lumvane::assistant::transcripts::context_usage::Usage> usage;
    if (std::optional<rt::Handle> runtime =
            model.runtime() ? model.runtime() : rt::Handle::current()) {
        try {
            auto reading = runtime->spawn_blocking([transcript] {
                return lumvane::assistant::transcripts::context_usage::latest(transcript);
            });
            usage = co_await std::move(reading);
        } catch (...) {
            // Usage is extra information: if reading it fails, the chat opens without it.
            usage.reset();
        }
    }
    model.with([&](State& e) {
        if (e.reader != reader) return;
        if (usage) {
            // Negative counts become 0 before the cast; -1 would otherwise turn into the largest
            // uint64_t.
            e.context_tokens = static_cast<uint64_t>(std::max<int64_t>(usage->tokens, 0));
            e.model_id = usage->model;
            // A model restored from the saved options takes precedence over the one the transcript
            // reports.
            if (!e.model)
                e.set_model(usage->model ? std::optional(alias_of(*usage->model)) : std::nullopt);
        }
        // Covers a transcript without usage, where no model was chosen above.
        if (!e.model) e.set_model(std::nullopt);
    });
    co_return true;
}

// An agent belongs to a conversation from its start, so a chat that already has a session or items
// is first replaced by a blank one. While a turn runs the choice is ignored.
rt::Async<void> choose_main(ChatModel model, std::optional<std::string> agent) {
    auto [running_now, started] = model.read([](const State& e) {
        return std::pair{e.running, e.session_id.has_value() || !e.items.empty()};
    });
    if (running_now) co_return;
    if (started) {
        auto opening = model.open(std::nullopt, std::nullopt);
        // The chat may have become busy since the check above, or be continuing, which decide()
        // refuses without a notice; hence the one shown here.
        if (!co_await std::move(opening)) {
            model.show_switch_notice(
                "Este chat sigue abierto esperando a Claude: espera a que termine, o pulsa "
                "Detener, para empezar otro con este especialista.");
            co_return;
        }
    }
    // Must follow the opening, which clears the agent for a blank chat. Without a session id the
    // choice stays in the state only.
    model.with([&](State& e) {
        e.agent = agent;
        if (e.session_id) e.save_agent(*e.session_id);
    });
}

}  // namespace

rt::Async<bool> ChatModel::open(
    std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
    std::optional<fs::path> folder) const {
    return open_chat(*this, std::move(summary), std::move(folder));
}

rt::Async<void> ChatModel::choose_principal(std::optional<std::string> agent) const {
    return choose_main(*this, std::move(agent));
}

}  // namespace lumvane::assistant::chat::model
