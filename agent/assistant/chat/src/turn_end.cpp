// The end of a turn: the text streamed since the last complete reply is kept,
// subagents, background shells and waiting messages are settled, prompts are
// dropped, and the assistant process is kept or released.

#include <algorithm>

#include "assistant/chat/model.h"
#include "base/text.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFollow =
    "Se dejó de seguir al cerrarse la respuesta de Claude; puede que siga en marcha.";

// Messages the program never took up go back to the composer, in the order
// the runner lists them.
void return_discarded(State& e, const ClaudeRunner& runner) {
    // Texts keep the runner's order; the draft is rewritten once at the end, so several returned
    // messages become one draft.
    std::vector<std::string> texts;
    for (const std::string& discarded : runner.take_discarded()) {
        // Matching is by prompt text. The entry found is erased from the queue below, so two
        // messages with the same prompt each take their own entry instead of both landing on the
        // first.
        auto q = std::find_if(e.queued.begin(), e.queued.end(),
                              [&](const QueuedMessage& m) { return m.prompt == discarded; });
        if (q == e.queued.end()) continue;
        QueuedMessage message = std::move(*q);
        e.queued.erase(q);
        // An entry without an item has nothing on screen to take back; it leaves the queue and
        // adds nothing to the draft.
        if (!message.item_id) continue;
        const std::string& id = *message.item_id;
        std::optional<std::string> text;
        for (const ChatItem& i : e.items) {
            if (i.id() != id) continue;
            if (const auto* u =
                    std::get_if<lumvane::assistant::transcripts::item::User>(&i.variant())) {
                text = u->text;
                break;
            }
        }
        // The text has to be copied out before this, because erasing the item destroys it. The id
        // stays valid, as it refers to the local message and not to the item.
        std::erase_if(e.items, [&](const ChatItem& i) { return i.id() == id; });
        std::vector<fs::path> attachments;
        if (auto a = e.attachments_by_item.find(id); a != e.attachments_by_item.end()) {
            attachments = std::move(a->second);
            e.attachments_by_item.erase(a);
        }
        e.item_dates.erase(id);
        if (text) texts.push_back(std::move(*text));
        // A path already in the draft is not added twice.
        for (fs::path& p : attachments)
            if (std::find(e.draft_attachments.begin(), e.draft_attachments.end(), p) ==
                e.draft_attachments.end())
                e.draft_attachments.push_back(std::move(p));
    }
    if (texts.empty()) return;
    // What the user was already typing goes last: returned "a" and "b" with draft "c" give "a",
    // "b", "c" parted by blank lines. A draft of white space alone is replaced.
    if (!lumvane::base::trim(e.draft_text).empty()) texts.push_back(e.draft_text);
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += "\n\n";
        joined += texts[i];
    }
    e.draft_text = std::move(joined);
}

// Settles the state at the end of a reply and returns whether the chat was running before. With
// mid_stream the runner stays in place; otherwise it moves to kept_run and all that depended on it
// is cleared.
bool close(State& e, bool mid_stream) {
    const bool was_running = e.running;
    const auto now = std::chrono::system_clock::now();
    for (types::SessionAgent& a : e.subagents) {
        if (a.status != types::SessionAgentStatus::Running) continue;
        // A backgrounded agent outlives the reply while the process stays, so it keeps its Running
        // status.
        if (mid_stream && e.backgrounded_agents.contains(a.id)) continue;
        a.status = types::SessionAgentStatus::Failed;
    }
    if (mid_stream) {
        e.streaming_text.clear();
        e.streamed_tokens = 0;
        if (e.runner) {
            const ClaudeRunner& r = *e.runner;
            // Only the messages the runner still holds stay queued; without a runner none can be
            // delivered.
            std::erase_if(e.queued, [&](const QueuedMessage& m) { return !r.is_queued(m.prompt); });
        } else {
            e.queued.clear();
        }
    } else {
        for (types::SessionShell& s : e.shells)
            if (s.state == types::SessionShell::kRunning)
                s.end(types::SessionShell::kUnfollowed, std::string(kNoFollow), now);
        e.backgrounded_agents.clear();
        e.streaming_text.clear();
        e.streamed_tokens = 0;
        // This must come before the queue is cleared, since it finds the returned messages there.
        if (e.runner) return_discarded(e, *e.runner);
        e.queued.clear();
    }
    e.permission_prompts.clear();
    e.pending_question.reset();
    e.activity_hint = 255;
    e.set_running(false);

    if (mid_stream) {
        e.continuing = e.runner && e.runner->is_waiting();
    } else {
        if (e.runner) {
            ClaudeRunner r = std::move(*e.runner);
            // Moving from an optional leaves it engaged, so it is reset to show that no runner is
            // active.
            e.runner.reset();
            // The suggestion's runner keeps its input open until the suggestion
            // comes.
            if (!(e.suggestion_runner && e.suggestion_runner->internal() == r.internal()))
                r.stop_waiting_for_suggestion();
            e.kept_run.emplace(std::move(r), e.session_id);
        } else {
            e.kept_run.reset();
        }
        e.process_permission_mode.reset();
        e.process_model.reset();
        e.continuing = false;
    }
    if (e.session_id) e.dependencies->own_run_ends.set(*e.session_id, now);
    return was_running;
}

// The text is stored before close runs, so the reply is in the list when the chat stops running.
// Empty text adds no item, but the turn is still closed. The hook is called outside the state
// access, and only when this call ended a running turn.
rt::Async<void> finish(ChatModel model, std::string text, bool mid_stream) {
    model.with([&](State& e) {
        if (text.empty()) return;
        std::string id = new_id();
        e.items.push_back(lumvane::assistant::transcripts::item::Assistant{id, std::move(text)});
        e.item_dates_now(id);
    });
    const bool was_running = model.with([&](State& e) { return close(e, mid_stream); });
    if (was_running) model.hooks().turn_finished();
    co_return;
}

}  // namespace

rt::Async<void> ChatModel::finish_turn(std::string text, bool mid_stream) const {
    return finish(*this, std::move(text), mid_stream);
}

}  // namespace lumvane::assistant::chat::model
