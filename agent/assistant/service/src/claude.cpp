#include "assistant/service/claude.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "base/uuid.h"
#include "assistant/catalog/especialistas.h"
#include "assistant/catalog/rtk.h"
#include "assistant/service/guardas.h"
#include "assistant/service/estado.h"
#include "assistant/account/cli.h"
#include "assistant/account/cli_version.h"

namespace lumvane_claude::motor {

namespace fs = std::filesystem;
using engine::chat::hub::ConversationHub;
using engine::chat::modelo::Dependencias;
using engine::chat::modelo::Estado;

std::string nuevo_chat_id() {
    std::string id = lumvane::base::new_uuid_v4();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

ChatModel crear_modelo(const Config& config,
                       std::shared_ptr<cuenta::preferencias::Defaults> prefs) {
    auto deps = std::make_shared<Dependencias>();
    auto cli = Dependencias::cli(cuenta::cli::ClaudeCli{config.cli, config.args, config.env});
    deps->new_runner = std::move(cli.new_runner);
    deps->cli_version = std::move(cli.cli_version);
    deps->home = config.home;
    deps->claude_dir = config.home / ".claude";
    deps->projects = config.home / ".claude" / "projects";
    deps->prefs = std::move(prefs);
    deps->light_mode_settings = [](const fs::path& folder) {
        return catalog::rtk::light_mode_settings(folder);
    };
    deps->specialist_prompt = [](const std::vector<std::string>& names) {
        return catalog::especialistas::system_prompt(names);
    };
    return ChatModel::crear(std::move(deps), config.data_dir / "claude-chats");
}

Claude::Claude(Config config, Sink events, std::shared_ptr<cuenta::preferencias::Defaults> prefs,
               Tiempos tiempos)
    : preferences_(std::move(prefs)),
      events_(std::move(events)),
      config_(std::move(config)),
      tiempos_(tiempos) {}

Result<std::shared_ptr<Claude>> Claude::nuevo(Config config, Sink events,
                                              std::shared_ptr<cuenta::preferencias::Defaults> prefs,
                                              Tiempos tiempos) {
    std::shared_ptr<Claude> claude(
        new Claude(std::move(config), std::move(events), std::move(prefs), tiempos));
    try {
        claude->runtime_ =
            std::make_unique<rt::Runtime>(rt::Options{.name = "lumvane-claude", .workers = 2});
    } catch (const std::exception& e) {
        return lumvane_core::Error::make(
            lumvane_core::ErrorCode::Internal,
            std::string("No se pudo arrancar el motor de Claude: ") + e.what());
    }
    {
        // Models made meanwhile start their effects on this runtime.
        rt::Enter dentro(claude->runtime_->handle());
        ConversationHub::Fabrica fabrica = [config = claude->config_,
                                            prefs = claude->preferences_] {
            return crear_modelo(config, prefs);
        };
        claude->hub_ = std::make_unique<ConversationHub>(std::move(fabrica));
    }
    claude->hub_->configure([](const ChatModel& model) {
        model.set_disallowed_tools([](const fs::path&) { return git_prohibido(); });
    });
    return claude;
}

Claude::~Claude() {
    shutdown();
    // The models go while the runtime still runs, for the same reason as the
    // watchers. Then the runtime joins its workers: never reached on one of
    // them, since no task holds the facade.
    hub_.reset();
    runtime_.reset();
}

void Claude::shutdown() {
    std::map<std::string, Chat> cerrados;
    {
        std::lock_guard lock(chats_mutex_);
        cerrados.swap(chats_);
    }
    for (auto& [id, chat] : cerrados) chat.watcher.abort();
    // A watcher parked on its chat's counter must end while the runtime
    // still runs: woken after the runtime is gone, its frame would be torn
    // down against a dead executor.
    for (auto& [id, chat] : cerrados) chat.watcher.wait();
    cerrados.clear();
    if (!hub_) return;
    for (const ChatModel& m : hub_->models()) {
        enum {
            Nada,
            Parar,
            Terminar
        } accion = m.leer([](const Estado& e) {
            if (e.remote_control.activo()) return Terminar;
            if ((e.running || e.continuing) && e.runner) return Parar;
            return Nada;
        });
        if (accion == Terminar)
            m.terminate();
        else if (accion == Parar)
            m.stop();
    }
}

json Claude::status() {
    cuenta::cli::ClaudeCli programa{config_.cli, config_.args, config_.env};
    const rt::Handle h = runtime_->handle();
    auto sonda = programa.cli_version(h);
    std::optional<cuenta::cli::Version> version = rt::block_on(h, std::move(sonda));
    return json{
        {"available", true},
        {"path", lumvane::base::lossy_utf8_path(config_.cli)},
        {"version", version ? json(cuenta::cli::cli_version::describe(*version)) : json(nullptr)}};
}

rt::Async<void> vigilar(std::string chat_id, engine::chat::modelo::WeakChatModel weak,
                        rt::ChangeCounter::Reader changes, std::shared_ptr<chat::Fechas> dates,
                        std::shared_ptr<std::atomic<uint64_t>> seq, Sink events,
                        std::chrono::milliseconds coalesce) {
    std::vector<chat::ChatItem> previos;
    bool enviado = false;
    uint64_t generacion_previa = 0;
    for (;;) {
        auto cambio = changes.changed();
        if (!co_await std::move(cambio)) co_return;
        auto pausa = rt::sleep(coalesce);
        co_await std::move(pausa);
        changes.mark_seen();
        std::optional<ChatModel> model = weak.lock();
        if (!model) co_return;
        std::vector<chat::ChatItem> lista = mapeo::items(*model, *dates);
        const uint64_t generacion = model->leer([](const Estado& e) { return e.items_generation; });
        bool reset = !enviado || generacion != generacion_previa || lista.size() < previos.size();
        for (size_t i = 0; !reset && i < previos.size(); ++i)
            if (lista[i].id != previos[i].id) reset = true;
        std::vector<const chat::ChatItem*> elegidos;
        for (size_t i = 0; i < lista.size(); ++i)
            if (reset || i >= previos.size() || !(lista[i] == previos[i]))
                elegidos.push_back(&lista[i]);
        json evento{{"chatId", chat_id}, {"seq", seq->fetch_add(1) + 1}, {"state", estado(*model)}};
        if (reset || !elegidos.empty()) {
            const auto por_item = model->attachments_by_item();
            json items = json::array();
            for (const chat::ChatItem* item : elegidos) {
                json j = mapeo::to_json(*item);
                mapeo::con_adjuntos(j, por_item);
                items.push_back(std::move(j));
            }
            evento["items"] = json{{"reset", reset}, {"items", std::move(items)}};
        }
        model.reset();
        events(std::move(evento));
        previos = std::move(lista);
        generacion_previa = generacion;
        enviado = true;
    }
}

}  // namespace lumvane_claude::motor
