#pragma once
// The assistant facade: one object behind every "claude." method. It owns
// the runtime all chat work runs on, the hub of chat models, the open chats
// and the sink through which each chat's events reach the app.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/account/preferences.h"
#include "assistant/chat/hub.h"
#include "assistant/chat/model.h"
#include "assistant/service/config.h"
#include "assistant/service/mapping.h"
#include "assistant/service/trust.h"
#include "assistant/transcripts/index.h"
#include "base/json.h"
#include "base/rt/runtime.h"
#include "core/error.h"

namespace lumvane::assistant::service {

namespace rt = lumvane::base::rt;
using lumvane::assistant::chat::model::ChatModel;
using lumvane::base::json;
using lumvane::core::Error;
using lumvane::core::Result;

using Sink = std::function<void(json)>;

// The engine's file of assistant preferences, in its data folder.
inline constexpr const char* kPreferencesFile = "claude-preferencias.json";

// One open chat.
struct Chat {
    std::filesystem::path repo;
    ChatModel model;
    std::shared_ptr<std::atomic<uint64_t>> seq;
    std::shared_ptr<chat::Dates> dates;
    rt::Task watcher;
};

// The options of one message: absent leaves the chat's setting, "" clears it.
struct Options {
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> permission_mode;
    std::vector<std::filesystem::path> attachments;
};

enum class PermissionChoice : uint8_t { Allow = 0, Deny = 1, AllowAlways = 2 };

// The injectable pauses of the event watchers and of the shut-down.
struct Times {
    std::chrono::milliseconds coalesce{50};
    // How long the shut-down lets stopped programs end on their own before
    // it kills what is left; the same as the host's grace for requests.
    std::chrono::milliseconds stop_grace{2000};
};

// A fresh chat id: a version-4 UUID in lower case.
std::string new_chat_id();

// The model factory: a chat with this configuration's program, folders and
// preferences, on the calling thread's runtime.
ChatModel create_model(const Config& config,
                       std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs);

// The event watcher of one open chat: one event per settled change.
rt::Async<void> watch(std::string chat_id, lumvane::assistant::chat::model::WeakChatModel model,
                      rt::ChangeCounter::Reader changes, std::shared_ptr<chat::Dates> dates,
                      std::shared_ptr<std::atomic<uint64_t>> seq, Sink events,
                      std::chrono::milliseconds coalesce);

class Claude {
  public:
    // Fails with the system's error text when the runtime cannot start.
    static Result<std::shared_ptr<Claude>> fresh_(
        Config config, Sink events,
        std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs,
        Times times = {});
    // The product's facade: its preferences are kept in the data folder.
    static Result<std::shared_ptr<Claude>> start(Config config, Sink events);
    ~Claude();
    Claude(const Claude&) = delete;
    Claude& operator=(const Claude&) = delete;

    // Closes every open chat and stops what still runs; returns once every
    // program it started has ended. Safe twice.
    void shutdown();

    json status();

    Result<ChatModel> chat_model(const std::string& chat_id);
    Result<json> open(const std::filesystem::path& repo,
                      const std::optional<std::string>& session_id);
    Result<lumvane::core::Unit> send(const std::string& chat_id, const std::string& text,
                                     Options options);
    Result<lumvane::core::Unit> stop(const std::string& chat_id);
    Result<lumvane::core::Unit> close(const std::string& chat_id);
    Result<lumvane::core::Unit> answer(const std::string& chat_id, const std::string& request_id,
                                       const std::map<std::string, std::string>& answers);
    Result<lumvane::core::Unit> permission(const std::string& chat_id,
                                           const std::string& request_id, PermissionChoice choice);
    Result<lumvane::core::Unit> compact(const std::string& chat_id);
    Result<json> snapshot(const std::string& chat_id);
    Result<json> set_agent(const std::string& chat_id, const std::optional<std::string>& agent);
    // Trusts the settings files `repo` carries as they are now; its open
    // chats stop reporting them as untrusted.
    Result<lumvane::core::Unit> trust(const std::filesystem::path& repo);

    std::vector<lumvane::assistant::transcripts::index::SessionSummary> summaries(
        const std::filesystem::path& repo);
    json sessions(const std::filesystem::path& repo);
    json commands(const std::filesystem::path& repo, const std::string& draft);
    json agents(const std::filesystem::path& repo);

    // Whether an open chat of `repo` is working.
    bool works_in(const std::filesystem::path& repo);

    const Config& config() const { return config_; }
    lumvane::assistant::chat::hub::ConversationHub& hub() { return *hub_; }

  private:
    Claude(Config config, Sink events,
           std::shared_ptr<lumvane::assistant::account::preferences::Defaults> prefs, Times times);
    // Waits for every program the models run to end, killing what outlives
    // the grace.
    void end_programs();

    std::shared_ptr<lumvane::assistant::account::preferences::Defaults> preferences_;
    std::shared_ptr<trust::TrustStore> trust_;
    Sink events_;
    lumvane::assistant::transcripts::index::SessionIndexCache session_cache_;
    std::mutex chats_mutex_;
    std::map<std::string, Chat> chats_;
    std::unique_ptr<lumvane::assistant::chat::hub::ConversationHub> hub_;
    Config config_;
    Times times_;
    std::unique_ptr<rt::Runtime> runtime_;
};

}  // namespace lumvane::assistant::service
