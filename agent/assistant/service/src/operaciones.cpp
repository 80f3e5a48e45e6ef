// The chat operations behind the "claude." methods.
#include <sys/stat.h>

#include "base/text.h"
#include "assistant/transcripts/rutas.h"
#include "assistant/service/claude.h"
#include "assistant/service/estado.h"

namespace lumvane_claude::motor {

namespace fs = std::filesystem;
using engine::chat::modelo::Estado;
using lumvane_core::ErrorCode;
using lumvane_core::Unit;

namespace {

constexpr size_t kMaxAdjuntos = 20;
constexpr const char* kChatCerrado = "Ese chat ya no está abierto. Vuelve a abrirlo.";

Error invalido(std::string mensaje) {
    return Error::make(ErrorCode::InvalidParams, mensaje);
}

// In the options of a message an empty string means "back to the default": it clears the stored
// value. An option that is absent altogether leaves the value alone.
std::optional<std::string> vacio_es_nada(const std::string& v) {
    if (v.empty()) return std::nullopt;
    return v;
}

// Only regular files and folders (links followed) can be read as attachments.
bool adjuntable(const fs::path& p) {
    struct stat st {};
    // A missing file, a broken link or a folder that cannot be searched all make stat() fail and
    // count as not attachable.
    if (::stat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

}  // namespace

// Looks the chat up under chats_mutex_ and returns its model by value, so the caller works on it
// after the lock is released.
Result<ChatModel> Claude::modelo(const std::string& chat_id) {
    std::lock_guard lock(chats_mutex_);
    auto it = chats_.find(chat_id);
    if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatCerrado);
    return it->second.model;
}

// Without a session id this opens a new chat. With one, it first returns the chat that already
// shows that session in the same folder, and only then looks for it in the stored sessions.
Result<json> Claude::open(const fs::path& repo, const std::optional<std::string>& session_id) {
    const fs::path carpeta = cc_store::rutas::normalizar(repo);
    std::optional<cc_store::indice::SessionSummary> entrada;
    if (session_id) {
        {
            // Held just for the search in memory; the block ends before resumenes() reads files.
            std::lock_guard lock(chats_mutex_);
            for (const auto& [id, chat] : chats_)
                if (chat.model.session_id() == *session_id &&
                    cc_store::rutas::normalizar(chat.repo) == carpeta)
                    return foto(id, chat);
        }
        for (auto& s : resumenes(repo))
            if (s.id == *session_id) {
                // Moving out of the list is fine because the loop ends right here.
                entrada = std::move(s);
                break;
            }
        if (!entrada) return Error::make(ErrorCode::NotFound, "No se encuentra esa conversación.");
    }
    const rt::Handle h = runtime_->handle();
    auto apertura = hub_->open_in_background(std::move(entrada), repo);
    // The request's thread waits until the model is open, since the snapshot below needs it.
    std::optional<ChatModel> model = rt::block_on(h, std::move(apertura));
    if (!model) return Error::make(ErrorCode::Internal, "No se pudo abrir el chat.");

    const std::string id = nuevo_chat_id();
    // The counter starts at 0. It and the dates are held by shared_ptr because the watcher started
    // below uses the same two objects as the chat.
    Chat chat{repo, *model, std::make_shared<std::atomic<uint64_t>>(0),
              std::make_shared<chat::Fechas>(), rt::Task()};
    chat.watcher = h.spawn(vigilar(id, model->weak(), model->subscribe(), chat.dates, chat.seq,
                                   events_, tiempos_.coalesce));
    // Taken before the chat is moved into chats_, after which the local object must not be read.
    json snapshot = foto(id, chat);
    {
        std::lock_guard lock(chats_mutex_);
        chats_.emplace(id, std::move(chat));
    }
    return snapshot;
}

// Applies the options, checks the attachments and starts the sending. Success means that the
// message was handed over, not that it was delivered or answered.
Result<Unit> Claude::send(const std::string& chat_id, const std::string& text, Opciones options) {
    // The trimmed text serves only for this test; the message is sent with its spaces.
    if (lumvane::base::trim(text).empty()) return invalido("El mensaje está vacío.");
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    if (options.model) model->con([&](Estado& e) { e.set_model(vacio_es_nada(*options.model)); });
    if (options.effort)
        model->con([&](Estado& e) {
            e.effort = vacio_es_nada(*options.effort);
            e.save_options();
        });
    if (options.permission_mode)
        model->con([&](Estado& e) {
            e.mode = vacio_es_nada(*options.permission_mode);
            e.save_options();
        });
    // 20 attachments pass and 21 are refused, before any path is looked at on disk.
    if (options.attachments.size() > kMaxAdjuntos)
        return invalido(lumvane::base::format("Como mucho {} adjuntos por mensaje.",
                                              {std::to_string(kMaxAdjuntos)}));
    for (const fs::path& p : options.attachments) {
        const std::string texto = lumvane::base::lossy_utf8_path(p);
        // stat() would resolve a relative path against the service's working directory, so the
        // leading "/" is required first.
        if (texto.empty() || texto[0] != '/' || !adjuntable(p))
            return invalido("No se encuentra el adjunto «" + texto + "».");
    }
    auto envio =
        model->send_with(engine::chat::envio::Envio{},
                         engine::chat::envio::Mensaje{text, std::move(options.attachments)});
    // The send runs on the runtime, and the request returns at once.
    runtime_->handle().spawn(std::move(envio));
    return Unit{};
}

Result<Unit> Claude::stop(const std::string& chat_id) {
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    model->stop();
    return Unit{};
}

// Takes the chat out of the list first, so later calls with this id get NotFound, and then shuts
// it down.
Result<Unit> Claude::close(const std::string& chat_id) {
    std::optional<Chat> chat;
    {
        std::lock_guard lock(chats_mutex_);
        auto it = chats_.find(chat_id);
        if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatCerrado);
        // Moved out so that the slow part, waiting for the watcher, runs without chats_mutex_ and
        // other chats stay reachable.
        chat.emplace(std::move(it->second));
        chats_.erase(it);
    }
    chat->watcher.abort();
    // abort() is followed by wait() so that the watcher has ended before its model is terminated.
    chat->watcher.wait();
    chat->model.terminate();
    hub_->con([](engine::chat::hub::Estado& h) { h.prune(); });
    return Unit{};
}

// An empty map of answers skips the questions instead of answering them.
Result<Unit> Claude::answer(const std::string& chat_id, const std::string& request_id,
                            const std::map<std::string, std::string>& answers) {
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    // The request id is checked again where the answer is given, so a
    // question that changed meanwhile is never answered by mistake.
    const bool respondida = answers.empty() ? model->skip_questions(request_id)
                                            : model->answer_questions(request_id, answers);
    if (!respondida) return Error::make(ErrorCode::NotFound, "Esa pregunta ya no está pendiente.");
    return Unit{};
}

// Answers the first prompt in the queue, and only if it has the given id. Allowing always also
// grants the waiting prompts of the same scope.
Result<Unit> Claude::permission(const std::string& chat_id, const std::string& request_id,
                                PermissionChoice choice) {
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    // Checked and answered under one hold of the lock: a double click, or a
    // new prompt after a cancel, never answers a prompt the user did not see.
    const bool respondido = model->con([&](Estado& e) {
        // A request for a prompt further back in the queue is refused too: prompts are answered in
        // order.
        if (!e.runner || e.permission_prompts.empty() ||
            e.permission_prompts.front().request_id != request_id)
            return false;
        // Moved out before the erase, because its id, input and scope are still needed.
        engine::chat::tipos::PermissionPrompt primero = std::move(e.permission_prompts.front());
        e.permission_prompts.erase(e.permission_prompts.begin());
        e.runner->respond(primero.request_id, choice != PermissionChoice::Deny, primero.input_json);
        if (choice == PermissionChoice::AllowAlways) {
            // A prompt without a scope has nothing to remember, so allowing always then acts as
            // allowing once.
            if (auto alcance = primero.allow_scope()) {
                std::vector<engine::chat::tipos::PermissionPrompt> resto;
                for (auto& p : e.permission_prompts) {
                    // With waiting scopes y, x, y and a first prompt of scope x, the x is allowed
                    // now, and both y stay queued in their order.
                    if (p.allow_scope() == alcance)
                        e.runner->respond(p.request_id, true, p.input_json);
                    else
                        resto.push_back(std::move(p));
                }
                e.permission_prompts = std::move(resto);
                e.allowed_scopes.insert(*alcance);
            }
        }
        return true;
    });
    if (!respondido) return Error::make(ErrorCode::NotFound, "Ese permiso ya no está pendiente.");
    return Unit{};
}

// Needs an idle chat that already has a session; the compaction itself runs in the background.
Result<Unit> Claude::compact(const std::string& chat_id) {
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    if (model->leer([](const Estado& e) { return e.is_working(); }))
        return invalido("Espera a que Claude termine para compactar.");
    if (!model->session_id()) return invalido("Aún no hay conversación que compactar.");
    auto compactar = model->compact();
    runtime_->handle().spawn(std::move(compactar));
    return Unit{};
}

Result<json> Claude::snapshot(const std::string& chat_id) {
    std::lock_guard lock(chats_mutex_);
    auto it = chats_.find(chat_id);
    if (it == chats_.end()) return Error::make(ErrorCode::NotFound, kChatCerrado);
    // The snapshot is built with chats_mutex_ held, so close() cannot take the chat out meanwhile.
    return foto(chat_id, it->second);
}

// Possible only in an untouched chat: not working, with no session and no items. A missing or
// empty agent name chooses none.
Result<json> Claude::set_agent(const std::string& chat_id,
                               const std::optional<std::string>& agent) {
    auto model = modelo(chat_id);
    if (!model) return std::move(model).error();
    if (model->leer([](const Estado& e) {
            return e.is_working() || e.session_id.has_value() || !e.items.empty();
        }))
        return invalido("El especialista se elige al empezar: abre un chat nuevo para usar otro.");
    std::optional<std::string> elegido;
    if (agent && !agent->empty()) elegido = *agent;
    auto eleccion = model->choose_principal(std::move(elegido));
    // Waits for the choice to finish, so that the snapshot returned below is taken after it.
    rt::block_on(runtime_->handle(), std::move(eleccion));
    return snapshot(chat_id);
}

// Compares normalized folders, so another spelling of the repo path finds the same chats. One
// working chat is enough.
bool Claude::trabaja_en(const fs::path& repo) {
    const fs::path carpeta = cc_store::rutas::normalizar(repo);
    std::lock_guard lock(chats_mutex_);
    for (const auto& [id, chat] : chats_)
        if (cc_store::rutas::normalizar(chat.repo) == carpeta &&
            chat.model.leer([](const Estado& e) { return e.is_working(); }))
            return true;
    return false;
}

}  // namespace lumvane_claude::motor
