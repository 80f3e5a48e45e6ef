// The chat operations behind the "claude." methods.
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "assistant/service/claude.h"
#include "assistant/service/state.h"
#include "assistant/transcripts/paths.h"
#include "base/scalars.h"
#include "base/text.h"

namespace lumvane::assistant::service {

namespace fs = std::filesystem;
using lumvane::assistant::chat::model::State;
using lumvane::core::ErrorCode;
using lumvane::core::Unit;

namespace {

constexpr size_t kMaxAttachments = 20;
constexpr const char* kChatClosed = "Ese chat ya no está abierto. Vuelve a abrirlo.";

// The messages are shown to the user, so they are written in the app's language; the code
// InvalidParams is for the program.
Error invalid(std::string message) {
    return Error::make(ErrorCode::InvalidParams, message);
}

// Separates two cases of a message option: absent means unchanged, and empty means cleared, which
// the state stores as no value.
std::optional<std::string> empty_is_nothing(const std::string& v) {
    if (v.empty()) return std::nullopt;
    return v;
}

// A control character would reach the program as part of the message: a
// line break (C0, NEL, the line and paragraph separators) would make the line
// after it read as the user's own words; a format character (general category
// Cf) is not shown, yet read: a direction control shows the text in another
// order than the program reads it, and the tag characters (U+E0020–U+E007E)
// spell out words no one sees. The tag block's unassigned code points go
// with it. A stray byte of a name that is not UTF-8 is no character at all.
bool breaks_lines(char32_t c) {
    // The three categories cover, for example, U+000A and U+0085 (control), U+2028 (line
    // separator) and U+2029 (paragraph separator).
    const int8_t category = u_charType(static_cast<UChar32>(c));
    return category == U_CONTROL_CHAR || category == U_LINE_SEPARATOR ||
           category == U_PARAGRAPH_SEPARATOR;
}

// U+200B, the zero width space, and U+202E, the right-to-left override, are caught by the
// category; the range adds the tag block whatever the category of its code points.
bool invisible(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR || (c >= 0xE0000 && c <= 0xE007F);
}

bool control(char32_t c) {
    return breaks_lines(c) || invisible(c);
}

// `text` with each control character (see `control`) as `mark`, or as is
// without them; whether there was any that `counts`.
bool replace_controls(std::string& text, std::string_view mark,
                      bool (*counts)(char32_t) = control) {
    // `counts` affects the result only, not what is replaced. "a\nb" with the mark "?" becomes
    // "a?b" in any case; the result is true with `control` or `breaks_lines` and false with
    // `invisible`.
    std::string out;
    bool found = false;
    for (size_t i = 0; i < text.size();) {
        size_t len;
        const char32_t c = lumvane::base::scalars::scalar_at(text, i, len);
        // In valid UTF-8 a character from U+0080 up takes at least two bytes, so a single byte
        // with such a value is not a character. It is copied unchanged.
        const bool stray = len == 1 && c >= 0x80;
        if (!stray && control(c)) {
            found = found || counts(c);
            out += mark;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    text = std::move(out);
    return found;
}

// Only the return value matters here; the replacement happens on a copy that is thrown away.
bool has(std::string_view path, bool (*counts)(char32_t)) {
    std::string copy(path);
    return replace_controls(copy, "", counts);
}

// The path as the refusal shows it: each control character as "?".
std::string without_control_characters(std::string text) {
    replace_controls(text, "?");
    return text;
}

// Only regular files and folders (links followed) can be read as attachments.
bool attachable(const fs::path& p) {
    struct stat st {};
    // Any failure of stat(), such as a missing file or a link to nowhere, counts as not
    // attachable.
    if (::stat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

}  // namespace

// Shared first step of the operations on one chat. The lock covers the lookup only; the model is
// returned by value, and callers use it unlocked.
Result<ChatModel> Claude::chat_model(const std::string& chat_id) {
    std::lock_guard lock(chats_mutex_);
    auto it = chats_.find(chat_id);
    if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatClosed);
    return it->second.model;
}

// Reopening a session that a chat of this folder already shows returns that chat's snapshot, with
// no second model. Otherwise the session must be among the stored ones, and without an id a new
// conversation starts.
Result<json> Claude::open(const fs::path& repo, const std::optional<std::string>& session_id) {
    const fs::path folder = lumvane::assistant::transcripts::paths::normalize(repo);
    std::optional<lumvane::assistant::transcripts::index::SessionSummary> input;
    if (session_id) {
        {
            // Scoped so that the lock is gone before summaries() scans the transcripts on disk.
            std::lock_guard lock(chats_mutex_);
            for (const auto& [id, chat] : chats_)
                if (chat.model.session_id() == *session_id &&
                    lumvane::assistant::transcripts::paths::normalize(chat.repo) == folder)
                    return snapshot_of(id, chat);
        }
        for (auto& s : summaries(repo))
            if (s.id == *session_id) {
                input = std::move(s);
                break;
            }
        // An unknown id is an error and does not silently start a new conversation.
        if (!input) return Error::make(ErrorCode::NotFound, "No se encuentra esa conversación.");
    }
    const rt::Handle h = runtime_->handle();
    auto opening = hub_->open_in_background(std::move(input), repo);
    // Blocks the request's thread until the model is there or the opening has failed.
    std::optional<ChatModel> model = rt::block_on(h, std::move(opening));
    if (!model) return Error::make(ErrorCode::Internal, "No se pudo abrir el chat.");
    const bool untrusted = !trust_->trusted(repo);
    // Set before the snapshot is taken and the chat is listed, so the first thing the app sees
    // comes from a model that already knows whether its folder is trusted.
    model->with([&](State& e) { e.untrusted_settings = untrusted; });

    const std::string id = new_chat_id();
    // The counter and the dates are shared pointers because the watcher task and the chat both
    // hold them.
    Chat chat{repo, *model, std::make_shared<std::atomic<uint64_t>>(0),
              std::make_shared<chat::Dates>(), rt::Task()};
    // The watcher receives the weak form of the model and a subscription to it, along with the id
    // under which it reports events.
    chat.watcher = h.spawn(watch(id, model->weak(), model->subscribe(), chat.dates, chat.seq,
                                 events_, times_.coalesce));
    // Must come before the emplace below, which moves the chat away.
    json snapshot = snapshot_of(id, chat);
    {
        std::lock_guard lock(chats_mutex_);
        chats_.emplace(id, std::move(chat));
    }
    return snapshot;
}

// Works in a fixed order: text, chat, options, attachments, then the send in the background.
// Errors of the first checks reach the caller; what happens during the send is not part of this
// result.
Result<Unit> Claude::send(const std::string& chat_id, const std::string& text, Options options) {
    // Refuses text of white space alone, but the message keeps the user's text untrimmed.
    if (lumvane::base::trim(text).empty()) return invalid("El mensaje está vacío.");
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    if (options.model)
        model->with([&](State& e) { e.set_model(empty_is_nothing(*options.model)); });
    // The value and the saving happen in one call of with(), so the options are saved from the
    // same state that was just changed.
    if (options.effort)
        model->with([&](State& e) {
            e.effort = empty_is_nothing(*options.effort);
            e.save_options();
        });
    if (options.permission_mode)
        model->with([&](State& e) {
            e.mode = empty_is_nothing(*options.permission_mode);
            // The app offers no mode that bypasses the prompts.
            if (e.mode) e.mode = ChatModel::without_bypass(*e.mode);
            e.save_options();
        });
    // The limit is inclusive: 20 are accepted, 21 are not. Checking it first spares the file
    // system calls.
    if (options.attachments.size() > kMaxAttachments)
        return invalid(lumvane::base::format("Como mucho {} adjuntos por mensaje.",
                                             {std::to_string(kMaxAttachments)}));
    for (const fs::path& p : options.attachments) {
        // For the messages only. The checks on characters use p.native(), the real bytes of the
        // name.
        const std::string shown = lumvane::base::lossy_utf8_path(p);
        // A name that only hides characters says so; one that breaks a
        // line, however it also hides, says that.
        if (has(p.native(), breaks_lines))
            return invalid("El nombre del adjunto «" + without_control_characters(shown) +
                           "» tiene caracteres de control, como saltos de línea: cámbialo para "
                           "adjuntarlo.");
        // Reached only if nothing breaks a line, so the message names the one cause that is left.
        if (has(p.native(), invisible))
            return invalid("El nombre del adjunto «" + without_control_characters(shown) +
                           "» tiene caracteres invisibles: cámbialo para adjuntarlo.");
        // The leading "/" is tested before the disk, since a relative path would depend on the
        // service's working directory. `shown` goes in unmasked because both checks above found
        // nothing to mask.
        if (shown.empty() || shown[0] != '/' || !attachable(p))
            return invalid("No se encuentra el adjunto «" + shown + "».");
    }
    auto send_request = model->send_with(
        lumvane::assistant::chat::send_request::SendRequest{},
        lumvane::assistant::chat::send_request::Message{text, std::move(options.attachments)});
    // The task outlives this request, which is why the message owns its text and the moved
    // attachment list.
    runtime_->handle().spawn(std::move(send_request));
    return Unit{};
}

// Stores the trust first and then brings the open chats of that folder up to date. If storing
// fails, the chats keep their flag.
Result<Unit> Claude::trust(const fs::path& repo) {
    auto stored = trust_->trust(repo);
    if (!stored) return std::move(stored).error();
    const fs::path folder = lumvane::assistant::transcripts::paths::normalize(repo);
    // The models are collected under chats_mutex_ and changed after it is released, so the two
    // locks are not nested here.
    std::vector<ChatModel> models;
    {
        std::lock_guard lock(chats_mutex_);
        for (const auto& [id, chat] : chats_)
            if (lumvane::assistant::transcripts::paths::normalize(chat.repo) == folder)
                models.push_back(chat.model);
    }
    // Asked of the store again instead of assumed, so the flag in the chats is what open() would
    // compute for the same folder.
    const bool untrusted = !trust_->trusted(repo);
    for (const ChatModel& m : models) m.with([&](State& e) { e.untrusted_settings = untrusted; });
    return Unit{};
}

// Stops the work of the model; the chat stays in the list and can be used again.
Result<Unit> Claude::stop(const std::string& chat_id) {
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    model->stop();
    return Unit{};
}

// The order matters: unlist the chat, end its watcher, terminate the model, prune the hub.
Result<Unit> Claude::close(const std::string& chat_id) {
    std::optional<Chat> chat;
    {
        std::lock_guard lock(chats_mutex_);
        auto it = chats_.find(chat_id);
        if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatClosed);
        // Ownership passes to the local variable before the erase. From then on a second close
        // with this id gets NotFound, and the shutdown needs no lock.
        chat.emplace(std::move(it->second));
        chats_.erase(it);
    }
    chat->watcher.abort();
    // abort() alone only asks the task to end; waiting makes sure that it no longer runs when the
    // model is terminated.
    chat->watcher.wait();
    chat->model.terminate();
    hub_->with([](lumvane::assistant::chat::hub::State& h) { h.prune(); });
    return Unit{};
}

// Answers the pending questions, or skips them when the map is empty. A request id that is no
// longer pending gives NotFound.
Result<Unit> Claude::answer(const std::string& chat_id, const std::string& request_id,
                            const std::map<std::string, std::string>& answers) {
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    // The request id is checked again where the answer is given, so a
    // question that changed meanwhile is never answered by mistake.
    const bool answered_one = answers.empty() ? model->skip_questions(request_id)
                                              : model->answer_questions(request_id, answers);
    if (!answered_one)
        return Error::make(ErrorCode::NotFound, "Esa pregunta ya no está pendiente.");
    return Unit{};
}

// Decides the prompt at the head of the queue. Deny also records the refusal, and AllowAlways
// extends the answer to waiting prompts with the same scope and to the scope's later ones.
Result<Unit> Claude::permission(const std::string& chat_id, const std::string& request_id,
                                PermissionChoice choice) {
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    // Checked and answered under one hold of the lock: a double click, or a
    // new prompt after a cancel, never answers a prompt the user did not see.
    const bool answered = model->with([&](State& e) {
        // Without a runner there is nobody to answer. An id that is not at the head, even if it
        // waits further back, changes nothing.
        if (!e.runner || e.permission_prompts.empty() ||
            e.permission_prompts.front().request_id != request_id)
            return false;
        // Taken out of the vector before the erase, which would destroy it while its id, input and
        // scope are still to be used.
        lumvane::assistant::chat::types::PermissionPrompt first =
            std::move(e.permission_prompts.front());
        e.permission_prompts.erase(e.permission_prompts.begin());
        e.runner->respond(first.request_id, choice != PermissionChoice::Deny, first.input_json);
        if (choice == PermissionChoice::Deny) e.mark_refused(first);
        if (choice == PermissionChoice::AllowAlways) {
            // Some prompts have no scope. For these AllowAlways answers the one prompt and
            // remembers nothing.
            if (auto scope = first.allow_scope()) {
                std::vector<lumvane::assistant::chat::types::PermissionPrompt> rest;
                for (auto& p : e.permission_prompts) {
                    // Example: the first prompt has scope x and the waiting ones x, y, x. Both
                    // waiting x are allowed, and the queue is left with y alone.
                    if (p.allow_scope() == scope)
                        e.runner->respond(p.request_id, true, p.input_json);
                    else
                        rest.push_back(std::move(p));
                }
                e.permission_prompts = std::move(rest);
                // Inserted under the same hold of the lock as the answers, so no prompt can slip
                // in between the two.
                e.allowed_scopes.insert(*scope);
            }
        }
        return true;
    });
    if (!answered) return Error::make(ErrorCode::NotFound, "Ese permiso ya no está pendiente.");
    return Unit{};
}

// Refused while the chat works or before it has a session, because there is nothing settled to
// compact. The compaction is only started here.
Result<Unit> Claude::compact(const std::string& chat_id) {
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    if (model->read([](const State& e) { return e.is_working(); }))
        return invalid("Espera a que Claude termine para compactar.");
    if (!model->session_id()) return invalid("Aún no hay conversación que compactar.");
    auto compact = model->compact();
    runtime_->handle().spawn(std::move(compact));
    return Unit{};
}

// chats_mutex_ stays held while the snapshot is built, since the reference into chats_ is valid
// only as long as nobody erases the chat.
Result<json> Claude::snapshot(const std::string& chat_id) {
    std::lock_guard lock(chats_mutex_);
    auto it = chats_.find(chat_id);
    if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatClosed);
    return snapshot_of(chat_id, it->second);
}

// The agent can be set only before the chat begins. Any one of running work, a session id or an
// item closes that window.
Result<json> Claude::set_agent(const std::string& chat_id,
                               const std::optional<std::string>& agent) {
    auto model = chat_model(chat_id);
    if (!model) return std::move(model).error();
    if (model->read([](const State& e) {
            return e.is_working() || e.session_id.has_value() || !e.items.empty();
        }))
        return invalid("El especialista se elige al empezar: abre un chat nuevo para usar otro.");
    std::optional<std::string> chosen;
    // An empty name is treated like a missing one: the chat goes without a chosen agent.
    if (agent && !agent->empty()) chosen = *agent;
    auto choice = model->choose_principal(std::move(chosen));
    rt::block_on(runtime_->handle(), std::move(choice));
    // Goes through the public method, which looks the chat up again; if it was closed during the
    // wait, the caller gets NotFound.
    return snapshot(chat_id);
}

// True as soon as one open chat of the folder is working. Both paths are normalized before they
// are compared.
bool Claude::works_in(const fs::path& repo) {
    const fs::path folder = lumvane::assistant::transcripts::paths::normalize(repo);
    std::lock_guard lock(chats_mutex_);
    for (const auto& [id, chat] : chats_)
        if (lumvane::assistant::transcripts::paths::normalize(chat.repo) == folder &&
            chat.model.read([](const State& e) { return e.is_working(); }))
            return true;
    return false;
}

}  // namespace lumvane::assistant::service
