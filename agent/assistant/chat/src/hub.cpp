#include "assistant/chat/hub.h"

#include <algorithm>

#include "assistant/transcripts/rutas.h"

namespace engine::chat::hub {

namespace fs = std::filesystem;

namespace {

bool ocupado(const ChatModel& m, const hub::Estado& hub) {
    bool activo = m.leer([](const modelo::Estado& e) {
        return e.running || e.continuing || e.own_processes > 0 || e.pending_question.has_value() ||
               !e.permission_prompts.empty() || e.remote_control.activo();
    });
    return activo || hub.is_unseen(m);
}

bool en_blanco(const ChatModel& m) {
    return m.leer([](const modelo::Estado& e) {
        return !e.session_id && e.items.empty() && e.draft_text.empty() &&
               e.draft_attachments.empty();
    });
}

}  // namespace

bool Estado::is_unseen(const ChatModel& model) const {
    return std::any_of(unseen.begin(), unseen.end(), [&](const WeakChatModel& w) {
        std::optional<ChatModel> m = w.lock();
        return m && *m == model;
    });
}

void Estado::prune() {
    std::erase_if(models, [&](const ChatModel& m) {
        return !(m == first) && !ocupado(m, *this) && en_blanco(m);
    });
    while (models.size() > max_kept) {
        auto viejo = std::find_if(models.begin(), models.end(), [&](const ChatModel& m) {
            return !(m == first) && !ocupado(m, *this);
        });
        if (viejo == models.end()) break;
        models.erase(viejo);
    }
}

ConversationHub::ConversationHub(Fabrica fabrica) {
    ChatModel first = fabrica();
    in_ = std::make_shared<Interno>(first);
    in_->fabrica = std::move(fabrica);
    in_->configure = std::make_shared<const Configure>([](const ChatModel&) {});
    adopt(first);
}

void ConversationHub::configure(Configure hook) const {
    auto compartido = std::make_shared<const Configure>(std::move(hook));
    {
        std::lock_guard lock(in_->configure_mutex);
        in_->configure = compartido;
    }
    for (const ChatModel& m : models()) (*compartido)(m);
}

std::shared_ptr<const ConversationHub::Configure> ConversationHub::configure_fn() const {
    std::lock_guard lock(in_->configure_mutex);
    return in_->configure;
}

ChatModel ConversationHub::make_model() const {
    std::lock_guard lock(in_->fabrica_mutex);
    return in_->fabrica();
}

void ConversationHub::adopt(const ChatModel& model) const {
    std::weak_ptr<Interno> hub = in_;
    WeakChatModel propio = model.weak();
    model.cambiar_ganchos([&](modelo::Ganchos& g) {
        g.may_start_turn = [hub, propio] {
            std::shared_ptr<Interno> in = hub.lock();
            std::optional<ChatModel> yo = propio.lock();
            if (!in || !yo) return true;
            std::lock_guard lock(in->estado_mutex);
            size_t trabajando = 0;
            for (const ChatModel& otro : in->estado.models)
                if (!(otro == *yo) &&
                    otro.leer([](const modelo::Estado& e) { return e.is_working(); }))
                    ++trabajando;
            return trabajando < in->estado.max_working;
        };
        g.same_folder_running = [hub](const ChatModel& preguntado) -> size_t {
            std::shared_ptr<Interno> in = hub.lock();
            if (!in) return 0;
            std::optional<fs::path> carpeta = preguntado.project_dir();
            if (!carpeta) return 0;
            const fs::path normal = cc_store::rutas::normalizar(*carpeta);
            if (normal.empty()) return 0;
            std::lock_guard lock(in->estado_mutex);
            size_t cuenta = 0;
            for (const ChatModel& otro : in->estado.models) {
                if (otro == preguntado) continue;
                if (!otro.leer([](const modelo::Estado& e) { return e.running; })) continue;
                if (otro.leer([](const modelo::Estado& e) { return e.worktree; })) continue;
                std::optional<fs::path> suya = otro.project_dir();
                if (suya && cc_store::rutas::normalizar(*suya) == normal) ++cuenta;
            }
            return cuenta;
        };
    });
}

std::optional<ChatModel> ConversationHub::model_for_session(const std::string& session_id) const {
    std::lock_guard lock(in_->estado_mutex);
    for (const ChatModel& m : in_->estado.models)
        if (m.leer([&](const modelo::Estado& e) { return e.session_id == session_id; })) return m;
    return std::nullopt;
}

std::vector<ChatModel> ConversationHub::models() const {
    std::lock_guard lock(in_->estado_mutex);
    return in_->estado.models;
}

ChatModel ConversationHub::first() const {
    std::lock_guard lock(in_->estado_mutex);
    return in_->estado.first;
}

rt::ChangeCounter::Reader ConversationHub::subscribe() const {
    return in_->version.subscribe();
}
uint64_t ConversationHub::version() const {
    return in_->version.value();
}

namespace {

rt::Async<std::optional<ChatModel>> abrir_en_segundo_plano(
    ConversationHub hub, std::optional<cc_store::indice::SessionSummary> summary,
    std::optional<fs::path> folder) {
    if (summary)
        if (std::optional<ChatModel> listado = hub.model_for_session(summary->id))
            co_return *listado;
    ChatModel nuevo = hub.make_model();
    (*hub.configure_fn())(nuevo);
    hub.adopt(nuevo);
    hub.con([&](Estado& e) { e.models.push_back(nuevo); });
    auto apertura = nuevo.open(std::move(summary), std::move(folder));
    co_await std::move(apertura);
    co_return nuevo;
}

}  // namespace

rt::Async<std::optional<ChatModel>> ConversationHub::open_in_background(
    std::optional<cc_store::indice::SessionSummary> summary, std::optional<fs::path> folder) const {
    return abrir_en_segundo_plano(*this, std::move(summary), std::move(folder));
}

}  // namespace engine::chat::hub
