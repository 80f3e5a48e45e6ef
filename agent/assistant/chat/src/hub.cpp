/*
 * Holds the open chats in one shared list, creates more on request and drops idle ones when there
 * are too many. A chat opened later comes from the factory, gets the configure hook and the hub's
 * own hooks, joins the list and only then opens. Through the hub's hooks a chat can ask about the
 * others. The list is read under state_mutex, while the factory and the configure hook each have
 * their own mutex.
 */
#include "assistant/chat/hub.h"

#include <algorithm>

#include "assistant/transcripts/paths.h"

namespace lumvane::assistant::chat::hub {

namespace fs = std::filesystem;

namespace {

bool busy(const ChatModel& m, const hub::State& hub) {
    bool active = m.read([](const model::State& e) {
        return e.running || e.continuing || e.own_processes > 0 || e.pending_question.has_value() ||
               !e.permission_prompts.empty() || e.remote_control.active();
    });
    return active || hub.is_unseen(m);
}

bool blank_out(const ChatModel& m) {
    return m.read([](const model::State& e) {
        return !e.session_id && e.items.empty() && e.draft_text.empty() &&
               e.draft_attachments.empty();
    });
}

}  // namespace

bool State::is_unseen(const ChatModel& model) const {
    return std::any_of(unseen.begin(), unseen.end(), [&](const WeakChatModel& w) {
        std::optional<ChatModel> m = w.lock();
        return m && *m == model;
    });
}

// Drops idle blank chats, then the earliest idle ones in list order, blank or not, until max_kept
// is met. The first chat and busy ones stay even above the limit: with max_kept 3 and five chats,
// three of them busy besides the first, one goes and four remain.
void State::prune() {
    std::erase_if(models, [&](const ChatModel& m) {
        return !(m == first) && !busy(m, *this) && blank_out(m);
    });
    while (models.size() > max_kept) {
        auto old_one = std::find_if(models.begin(), models.end(), [&](const ChatModel& m) {
            return !(m == first) && !busy(m, *this);
        });
        if (old_one == models.end()) break;
        models.erase(old_one);
    }
}

ConversationHub::ConversationHub(Factory factory) {
    ChatModel first = factory();
    in_ = std::make_shared<Internal>(first);
    in_->factory = std::move(factory);
    // A hook that does nothing, so the result of configure_fn can be called without a null check.
    in_->configure = std::make_shared<const Configure>([](const ChatModel&) {});
    adopt(first);
}

void ConversationHub::configure(Configure hook) const {
    auto shared = std::make_shared<const Configure>(std::move(hook));
    {
        std::lock_guard lock(in_->configure_mutex);
        in_->configure = shared;
    }
    for (const ChatModel& m : models()) (*shared)(m);
}

std::shared_ptr<const ConversationHub::Configure> ConversationHub::configure_fn() const {
    std::lock_guard lock(in_->configure_mutex);
    return in_->configure;
}

ChatModel ConversationHub::make_model() const {
    std::lock_guard lock(in_->factory_mutex);
    return in_->factory();
}

void ConversationHub::adopt(const ChatModel& model) const {
    // Weak handles, because the hub's list holds the model and the model holds these hooks: strong
    // ones would form a cycle that keeps both alive.
    std::weak_ptr<Internal> hub = in_;
    WeakChatModel own = model.weak();
    model.change_hooks([&](model::Hooks& g) {
        g.admission = in_->admission;
        // Counts only the other working chats: with max_working 2, one other gives 1 < 2 and the
        // turn may start, while two refuse it. Once the hub or the asker is gone, no limit
        // applies.
        g.may_start_turn = [hub, own] {
            std::shared_ptr<Internal> in = hub.lock();
            std::optional<ChatModel> me = own.lock();
            if (!in || !me) return true;
            std::lock_guard lock(in->state_mutex);
            size_t working = 0;
            for (const ChatModel& other : in->state.models)
                if (!(other == *me) &&
                    other.read([](const model::State& e) { return e.is_working(); }))
                    ++working;
            return working < in->state.max_working;
        };
        // Compares normalized folders, leaves out chats with worktree set, and gives 0 when the
        // asker has no folder.
        g.same_folder_running = [hub](const ChatModel& asked) -> size_t {
            std::shared_ptr<Internal> in = hub.lock();
            if (!in) return 0;
            std::optional<fs::path> folder = asked.project_dir();
            if (!folder) return 0;
            const fs::path normal = lumvane::assistant::transcripts::paths::normalize(*folder);
            if (normal.empty()) return 0;
            std::lock_guard lock(in->state_mutex);
            size_t count = 0;
            for (const ChatModel& other : in->state.models) {
                if (other == asked) continue;
                if (!other.read([](const model::State& e) { return e.running; })) continue;
                if (other.read([](const model::State& e) { return e.worktree; })) continue;
                std::optional<fs::path> theirs = other.project_dir();
                if (theirs && lumvane::assistant::transcripts::paths::normalize(*theirs) == normal)
                    ++count;
            }
            return count;
        };
    });
}

std::optional<ChatModel> ConversationHub::model_for_session(const std::string& session_id) const {
    std::lock_guard lock(in_->state_mutex);
    for (const ChatModel& m : in_->state.models)
        if (m.read([&](const model::State& e) { return e.session_id == session_id; })) return m;
    return std::nullopt;
}

std::vector<ChatModel> ConversationHub::models() const {
    std::lock_guard lock(in_->state_mutex);
    return in_->state.models;
}

ChatModel ConversationHub::first() const {
    std::lock_guard lock(in_->state_mutex);
    return in_->state.first;
}

rt::ChangeCounter::Reader ConversationHub::subscribe() const {
    return in_->version.subscribe();
}
uint64_t ConversationHub::version() const {
    return in_->version.value();
}

namespace {

// Takes the hub by value so that the coroutine frame keeps its own copy across the co_await; a
// member coroutine would keep only the this pointer.
rt::Async<std::optional<ChatModel>> open_chat_in_background(
    ConversationHub hub,
    std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
    std::optional<fs::path> folder) {
    if (summary)
        if (std::optional<ChatModel> listing = hub.model_for_session(summary->id))
            co_return *listing;
    ChatModel fresh_ = hub.make_model();
    (*hub.configure_fn())(fresh_);
    hub.adopt(fresh_);
    // Added before the opening is awaited, so the chat shows up in models() with its hooks already
    // set while it still opens.
    hub.with([&](State& e) { e.models.push_back(fresh_); });
    auto opening = fresh_.open(std::move(summary), std::move(folder));
    co_await std::move(opening);
    co_return fresh_;
}

}  // namespace

rt::Async<std::optional<ChatModel>> ConversationHub::open_in_background(
    std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
    std::optional<fs::path> folder) const {
    return open_chat_in_background(*this, std::move(summary), std::move(folder));
}

}  // namespace lumvane::assistant::chat::hub
