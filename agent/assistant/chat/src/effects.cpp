// The deferred effects of a chat's changes, and the loads they share with the
// opening of a chat: re-reading the items from the session's transcript and
// reloading its subagents.

#include "assistant/chat/model.h"
#include "assistant/chat/reading.h"
#include "assistant/transcripts/subagents.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

namespace {

// The state is reached again only after the delay, through a weak handle, so a chat closed
// meanwhile simply ends the task. A differing generation means the notice was replaced during the
// wait, and the newer one is left for its own removal.
rt::Async<void> remove_notice(WeakChatModel weak, uint64_t generation, Duration delay) {
    co_await rt::sleep(delay);
    std::optional<ChatModel> model = weak.lock();
    if (!model) co_return;
    model->with([generation](State& e) {
        if (e.notice_generation == generation) e.notice.reset();
    });
}

// Owns its copy of the model, as it runs detached from apply_to, which doesn't wait for it.
rt::Async<void> reread(ChatModel model) {
    co_await model.resync_from_transcript();
}

struct Loaded {
    std::vector<ChatItem> items;
    std::map<std::string, UtcTime> dates;
};

// Reads through the runtime, then applies the result to the state in two steps: dates first, items
// through the handler. An empty result means the handler never ran; true or false is what it
// returned.
rt::Async<std::optional<bool>> load_from(ChatModel model, std::optional<rt::Handle> runtime,
                                         std::shared_ptr<Reader> reader, size_t limit,
                                         ChatModel::Handler handler,
                                         ChatModel::OnReadFailure on_failure) {
    if (!runtime) co_return std::nullopt;
    auto load = Reader::load(
        reader, *runtime,
        [limit, on_failure](lumvane::assistant::transcripts::reader::TranscriptReader& reader)
            -> std::optional<Loaded> {
            auto read_ones = reader.load_latest(limit);
            if (!read_ones) {
                // With NothingChanges a failed read leaves the state untouched. Otherwise the
                // handler still runs, with an empty list, so it must cope with having no items.
                if (on_failure == ChatModel::OnReadFailure::NothingChanges) return std::nullopt;
                return Loaded{{}, reader.dates()};
            }
            std::vector<ChatItem> items = std::move(*read_ones);
            // Keeps the tail of the list, the newest part: with a limit of 50, a read of 60 drops
            // the first 10.
            if (items.size() > limit)
                items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
            return Loaded{std::move(items), reader.dates()};
        });
    std::optional<std::optional<Loaded>> result = co_await std::move(load);
    // Either level can be empty: the outer one when the load gave no result, the inner one when
    // the reading function above gave up.
    if (!result || !*result) co_return std::nullopt;
    Loaded loaded = std::move(**result);
    // Must come before the handler: resync's handler looks up dates by the ids just read and moves
    // them to the saved ids. Merged afterwards, they would stay under ids the chat no longer uses.
    model.with([&](State& e) {
        for (auto& [id, date] : loaded.dates) e.item_dates.insert_or_assign(id, date);
    });
    co_return model.with([&](State& e) { return handler(e, std::move(loaded.items)); });
}

// The files are read in a blocking task that has its own copy of the path, and the state is
// touched only once that is done. The result replaces the earlier runs and isn't merged with them.
rt::Async<void> reload_subagents_of(ChatModel model, std::optional<rt::Handle> runtime,
                                    fs::path transcript) {
    std::map<std::string, lumvane::assistant::transcripts::subagents::SubagentRun> runs;
    if (runtime) {
        try {
            auto reading = runtime->spawn_blocking([transcript] {
                std::map<std::string, lumvane::assistant::transcripts::subagents::SubagentRun>
                    read_ones;
                for (const fs::path& meta :
                     lumvane::assistant::transcripts::subagents::meta_files_in(
                         lumvane::assistant::transcripts::subagents::folder_of(transcript)))
                    if (auto run = lumvane::assistant::transcripts::subagents::parse(meta))
                        read_ones.insert_or_assign(run->tool_use_id, std::move(*run));
                return read_ones;
            });
            runs = co_await std::move(reading);
        } catch (...) {
            // A failure while reading counts as having no runs; the state below is still updated,
            // so earlier runs don't linger.
            runs.clear();
        }
    }
    model.with([&](State& e) {
        e.subagent_runs = std::move(runs);
        if (!e.subagent_runs.empty()) e.sync_subagents();
    });
}

struct RereadStart {
    std::string session_id;
    fs::path path;
    size_t limit = 0;
};

// Works in three stages: a snapshot of the state, a read outside it, and a handler that checks the
// state again before changing it. Does nothing during a turn or without a session id.
rt::Async<void> resync(ChatModel model) {
    std::optional<RereadStart> start = model.read([](const State& e) -> std::optional<RereadStart> {
        if (e.running || !e.session_id) return std::nullopt;
        fs::path path;
        if (e.transcript_path) {
            path = *e.transcript_path;
        } else {
            auto found = State::locate_session_file(e.dependencies->projects, *e.session_id);
            // Both a failed search and one that finds no file end the resync quietly.
            if (!found || !*found) return std::nullopt;
            path = **found;
        }
        // The limit follows the items on show but never drops under 50, so an empty chat still
        // asks for 50 and one with 120 asks for 120.
        return RereadStart{*e.session_id, path, std::max<size_t>(e.items.size(), 50)};
    });
    if (!start) co_return;

    std::shared_ptr<Reader> reader = Reader::fresh_(start->path);
    ChatModel::Handler handler = [start = *start, reader](State& e,
                                                          std::vector<ChatItem> read_ones) {
        // Repeats the check made at the start, because the chat could change while the file was
        // being read.
        if (e.running || e.session_id != start.session_id) return false;
        if (reading::last_assistant_text(read_ones) == reading::last_assistant_text(e.items))
            return false;
        // Path and reader are stored only now, so a resync that is declined leaves the chat with
        // the ones it had.
        e.transcript_path = start.path;
        e.reader = reader;
        auto [new_ones, ids] =
            lumvane::assistant::transcripts::item::reconcile(e.items, std::move(read_ones));
        for (const auto& [read_, saved] : ids) {
            if (read_ == saved) continue;
            // Taking the entry out and putting it back under the saved id leaves no copy under the
            // read one. With a pair r1 and u1, the date of r1 replaces that of u1.
            if (auto f = e.item_dates.extract(read_))
                e.item_dates.insert_or_assign(saved, f.mapped());
            if (auto a = e.attachments_by_item.extract(read_))
                if (!e.attachments_by_item.contains(saved))
                    e.attachments_by_item.emplace(saved, std::move(a.mapped()));
        }
        e.items = std::move(new_ones);
        return true;
    };
    auto load = model.load_items(reader, start->limit, std::move(handler));
    std::optional<bool> change = co_await std::move(load);
    if (!change || !*change) co_return;
    auto reloads = model.reload_subagents(start->path);
    co_await std::move(reloads);
}

}  // namespace

// Effects are started in order but not awaited, so one may finish before another. Anything other
// than RemoveNotice leads to a reread.
void ChatModel::apply_to(std::vector<Effect> effects) const {
    if (effects.empty()) return;
    std::optional<rt::Handle> runtime = runtime_or_current();
    if (!runtime) return;
    for (Effect& effect : effects) {
        if (const auto* q = std::get_if<RemoveNotice>(&effect))
            runtime->spawn(remove_notice(weak(), q->generation, q->delay));
        else
            runtime->spawn(reread(*this));
    }
}

// Passes a copy of the model, so the coroutine doesn't depend on this object living until it ends.
rt::Async<void> ChatModel::resync_from_transcript() const {
    return resync(*this);
}

rt::Async<std::optional<bool>> ChatModel::load_items(std::shared_ptr<Reader> reader, size_t limit,
                                                     Handler handler,
                                                     OnReadFailure on_failure) const {
    return load_from(*this, runtime_or_current(), std::move(reader), limit, std::move(handler),
                     on_failure);
}

// The runtime may be absent here; the coroutine then still runs and empties the runs.
rt::Async<void> ChatModel::reload_subagents(fs::path transcript) const {
    return reload_subagents_of(*this, runtime_or_current(), std::move(transcript));
}

}  // namespace lumvane::assistant::chat::model
