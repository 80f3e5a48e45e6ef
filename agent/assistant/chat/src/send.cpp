// Sending a message: the start decision, the live process of the chat, the
// waits for a finishing runner and for the previous process, the refusals and
// the start of a new turn.

#include "assistant/chat/send.h"

#include <algorithm>

#include "assistant/chat/model.h"
#include "assistant/transcripts/paths.h"
#include "base/text.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;
using send_request::Message;
using send_request::SendRequest;

namespace {

constexpr int kWaits = 100;

constexpr std::string_view kCap =
    "Ya hay varias respuestas en marcha a la vez, que es el máximo. Espera a que termine "
    "alguna, o detén una, para enviar.";
constexpr std::string_view kFinishing =
    "Claude está terminando: espera a que acabe para enviar el mensaje.";
constexpr std::string_view kPreviousOpen =
    "La respuesta anterior de Claude en este chat aún no se ha cerrado (puede que siga con "
    "tareas en segundo plano): espera a que acabe para enviar el mensaje.";
constexpr std::string_view kStarting =
    "Claude aún está arrancando en este chat: espera un momento para enviar el mensaje.";
constexpr std::string_view kInAnotherProcess =
    "Esta conversación está abierta en otro proceso de Claude: espera a que termine para "
    "enviar el mensaje.";

std::string trimmed(std::string_view s) {
    return std::string(lumvane::base::trim(s));
}

bool is_composer(const SendRequest& send_request) {
    return !send_request.command && !send_request.elsewhere;
}

// The composer's message with what a turn end gave back in front: its text,
// a blank line, the new text; its attachments first, without repeats.
Message with_returned(const State& e, const Message& fresh_) {
    Message m;
    const bool has_previous = !lumvane::base::trim(e.draft_text).empty();
    m.text = trimmed(has_previous ? e.draft_text + "\n\n" + fresh_.text : fresh_.text);
    m.attachments = e.draft_attachments;
    for (const fs::path& p : fresh_.attachments)
        if (std::find(m.attachments.begin(), m.attachments.end(), p) == m.attachments.end())
            m.attachments.push_back(p);
    return m;
}

// The text and attachments a send carries at the moment it is admitted.
Message to_send(const State& e, const SendRequest& send_request, const Message& fresh_) {
    if (send_request.command) return Message{trimmed(*send_request.command), {}};
    return with_returned(e, fresh_);
}

// Writes a composer message into the running turn; the composer keeps what a
// turn end gave back when the program refuses it.
void write_in_turn(State& e, const Message& m) {
    std::vector<fs::path> returned = std::move(e.draft_attachments);
    e.draft_attachments = m.attachments;
    const size_t before = e.queued.size();
    e.send_while_running(m.text);
    if (e.queued.size() > before) {
        // The echo moves the date to the id the program gives the message.
        if (e.queued.back().item_id) e.item_dates_now(*e.queued.back().item_id);
        e.draft_text.clear();
        e.draft_attachments.clear();
    } else {
        e.draft_attachments = std::move(returned);
    }
}

// Shows the user's message, with its attachments, as the chat's newest item
// and empties the composer; gives the item's id.
std::string show_message(State& e, const Message& m, const std::vector<fs::path>& attachments) {
    e.draft_text.clear();
    e.draft_attachments.clear();
    std::string id = new_id();
    e.items.push_back(lumvane::assistant::transcripts::item::User{id, m.text});
    e.item_dates_now(id);
    if (!attachments.empty()) e.attachments_by_item[id] = attachments;
    return id;
}

// Hands a message to the chat's own live process. True when the send is
// settled (written, refused with a notice, or nothing to do); false when the
// process no longer takes messages.
bool deliver_in_process(State& e, const SendRequest& send_request, const Message& fresh_, bool can,
                        const ClaudeRunner& process) {
    const Message m = to_send(e, send_request, fresh_);
    if (m.text.empty() || e.running) return true;
    if (!can) {
        e.show_switch_notice(std::string(kCap));
        return true;
    }
    e.error.reset();
    std::vector<fs::path> attachments = m.attachments;
    if (e.project_dir)
        attachments = send_request::import_if_chat(*e.project_dir, attachments, e.chats_root);
    const std::string prompt = ChatModel::full_prompt(m.text, attachments);

    if (process.accepts_messages()) {
        if (e.model != e.process_model) {
            process.set_model(e.model);
            e.process_model = e.model;
        }
        // Never into or out of bypassPermissions: no run is ever in it.
        if (e.mode) {
            const std::string wanted = ChatModel::without_bypass(*e.mode);
            if (e.process_permission_mode != wanted) {
                process.set_permission_mode(wanted);
                e.process_permission_mode = wanted;
            }
        }
    }
    if (!process.send_message(prompt)) return false;

    if (!send_request.command) {
        e.queued.push_back(QueuedMessage{prompt, show_message(e, m, attachments)});
    } else {
        e.queued.push_back(QueuedMessage{prompt, std::nullopt});
    }
    e.turn_text = m.text;
    e.stop_requested = false;
    e.continuing = false;
    e.set_running(true);
    e.run_started = std::chrono::system_clock::now();
    e.end_of_task_done = false;
    e.end_of_task_tools.clear();
    e.clear_prompt_suggestion();
    return true;
}

// The chat's previous own process is still closing.
bool previous_open(const State& e) {
    return !e.runner && e.kept_run && e.kept_run->second == e.session_id &&
           e.kept_run->first.is_running();
}

// Starts the turn inside the decision's locked section.
send_request::Step begin_turn(State& e, const SendRequest& send_request, const Message& fresh_) {
    e.error.reset();
    e.failed_text.reset();
    const Message m = to_send(e, send_request, fresh_);
    ClaudeRunner runner = e.dependencies->new_runner();
    runner.keep_leftovers_in(e.leftovers);

    fs::path folder;
    if (e.project_dir) {
        folder = *e.project_dir;
    } else {
        auto fresh = lumvane::assistant::transcripts::paths::chat_workspace::create(
            e.chats_root, m.text, std::chrono::system_clock::now());
        if (!fresh) {
            e.error = fresh.error().message();
            return send_request::Nothing{};
        }
        folder = *fresh;
        e.project_dir = folder;
        e.needs_workspace = false;
    }

    std::vector<fs::path> attachments =
        send_request.command ? std::vector<fs::path>{} : m.attachments;
    attachments = send_request::import_if_chat(folder, attachments, e.chats_root);

    if (!send_request.command) show_message(e, m, attachments);

    e.turn_text = m.text;
    e.turn_from_command = send_request.command.has_value();
    e.stop_requested = false;
    e.set_running(true);

    e.runner = runner;
    e.runner_generation += 1;
    e.own_processes += 1;
    e.clear_prompt_suggestion();

    // The chat's own mode, passed to the program every time: no settings
    // file, the user's or the repository's, picks it.
    const std::optional<std::string> preference =
        e.dependencies->prefs ? e.dependencies->prefs->string("permissionMode") : std::nullopt;
    const std::optional<std::string> mode =
        ChatModel::turn_mode(e.mode, std::nullopt, preference, true);
    e.process_permission_mode = mode;
    e.process_mode_unknown = !mode.has_value();
    return send_request::Turn{folder, std::move(attachments), mode, runner};
}

// Runs `decide` with the hub's answer to whether a turn may start, both
// under the hub's admission lock: the turn `decide` starts counts for the next
// chat's answer.
template <class F>
auto admitted(const Hooks& hooks, F&& decide) {
    std::unique_lock<std::mutex> lock;
    if (hooks.admission) lock = std::unique_lock(*hooks.admission);
    return decide(hooks.may_start_turn());
}

rt::Async<void> await_for(Duration d) {
    auto wait = rt::sleep(d);
    co_await std::move(wait);
}

// The runner's callbacks hold the chat weakly: a runner never keeps a closed
// chat alive.
void give_callbacks(const ChatModel& model, const ClaudeRunner& runner) {
    WeakChatModel weak = model.weak();
    runner.on_exit([weak] {
        if (auto m = weak.lock()) m->own_process_exited();
    });
    runner.on_change([weak] {
        if (auto m = weak.lock()) m->with([](State&) {});
    });
}

rt::Async<void> normal_path(ChatModel model, SendRequest send_request, Message fresh_, Hooks hooks);

rt::Async<void> send_message(ChatModel model, SendRequest send_request, Message fresh_) {
    Hooks hooks = model.hooks();
    const std::string own = trimmed(send_request.command ? *send_request.command : fresh_.text);

    send_request::Start start = model.with([&](State& e) -> send_request::Start {
        const bool with_runner = e.runner.has_value();
        const bool persistent = with_runner && e.runner->is_persistent();
        const bool alive = with_runner && (persistent || e.continuing);
        if (own == "/clear" && is_composer(send_request) && !e.running && !alive) {
            e.draft_text.clear();
            return send_request::Clear{e.session_id};
        }
        if (is_composer(send_request) && e.running && with_runner) {
            Message m = to_send(e, send_request, fresh_);
            if (!m.text.empty()) {
                write_in_turn(e, m);
                return send_request::Done{};
            }
        }
        if (alive) return send_request::ThroughLiveProcess{*e.runner};
        return send_request::Normal{};
    });

    if (std::holds_alternative<send_request::Done>(start)) co_return;
    if (std::holds_alternative<send_request::Clear>(start)) {
        auto opening = model.open(std::nullopt, model.project_dir());
        co_await std::move(opening);
        co_return;
    }
    if (auto* alive = std::get_if<send_request::ThroughLiveProcess>(&start)) {
        const ClaudeRunner process = alive->runner;
        const bool done = admitted(hooks, [&](bool can) {
            return model.with([&](State& e) {
                return deliver_in_process(e, send_request, fresh_, can, process);
            });
        });
        if (done || process.is_persistent()) co_return;
        auto [generation, pause] = model.read([](const State& e) {
            return std::pair{e.runner_generation, e.wait_poll};
        });
        for (int i = 0; i < kWaits; ++i) {
            const bool continues = model.read([&](const State& e) {
                return e.runner.has_value() && e.runner_generation == generation;
            });
            if (!continues) break;
            auto wait = await_for(pause);
            co_await std::move(wait);
        }
        if (model.read([](const State& e) { return e.runner.has_value(); })) {
            model.show_switch_notice(std::string(kFinishing));
            co_return;
        }
    }
    auto normal = normal_path(model, std::move(send_request), std::move(fresh_), std::move(hooks));
    co_await std::move(normal);
}

rt::Async<void> normal_path(ChatModel model, SendRequest send_request, Message fresh_,
                            Hooks hooks) {
    // 1. Nothing to send, or a turn already runs: a composer message goes into
    // that turn rather than being dropped.
    const bool continues = model.with([&](State& e) {
        const Message m = to_send(e, send_request, fresh_);
        if (e.running) {
            if (is_composer(send_request) && e.runner && !m.text.empty()) write_in_turn(e, m);
            return false;
        }
        return !m.text.empty() && (e.project_dir || e.needs_workspace);
    });
    if (!continues) co_return;

    // 2. The previous process of the chat closes first.
    const Duration pause = model.read([](const State& e) { return e.wait_poll; });
    const bool open_now = model.with([](State& e) {
        if (!previous_open(e)) return false;
        e.clear_prompt_suggestion();
        e.kept_run->first.stop_waiting_for_suggestion();
        return true;
    });
    if (open_now) {
        bool closed = false;
        for (int i = 0; i < kWaits; ++i) {
            if (!model.read([](const State& e) { return previous_open(e); })) {
                closed = true;
                break;
            }
            auto wait = await_for(pause);
            co_await std::move(wait);
        }
        if (!closed) {
            model.show_switch_notice(std::string(kPreviousOpen));
            co_return;
        }
    }

    // 3. to 5. The decision, with the count of working chats it is based on.
    send_request::Step step = admitted(hooks, [&](bool can) {
        return model.with([&](State& e) -> send_request::Step {
            if (!can) {
                e.show_switch_notice(std::string(kCap));
                return send_request::Nothing{};
            }
            if (!send_request.elsewhere && e.session_in_use_elsewhere()) {
                e.show_switch_notice(std::string(kInAnotherProcess));
                return send_request::Nothing{};
            }
            if (e.runner) {
                // Another send started a turn meanwhile: this message joins it.
                const Message m = to_send(e, send_request, fresh_);
                if (e.running && is_composer(send_request) && !m.text.empty())
                    write_in_turn(e, m);
                else
                    e.show_switch_notice(std::string(kStarting));
                return send_request::Nothing{};
            }
            return begin_turn(e, send_request, fresh_);
        });
    });
    auto* turn = std::get_if<send_request::Turn>(&step);
    if (!turn) co_return;

    give_callbacks(model, turn->runner);
    const std::string text = model.read([](const State& e) { return e.turn_text; });
    auto running = model.run(turn->folder, std::move(turn->attachments), text, turn->mode,
                             std::move(send_request), turn->runner, std::move(hooks));
    co_await std::move(running);
}

}  // namespace

rt::Async<void> ChatModel::send_with(SendRequest send_request, Message message) const {
    return send_message(*this, std::move(send_request), std::move(message));
}

rt::Async<void> ChatModel::compact() const {
    return send_message(*this, SendRequest{std::string("/compact"), false}, Message{});
}

}  // namespace lumvane::assistant::chat::model
