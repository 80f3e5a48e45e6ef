#pragma once
// The open chats: made through the facade's factory, each told how many of its
// sisters work, found by session, and kept few: at most 4 working at once and
// 6 listed.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/model.h"
#include "assistant/transcripts/index.h"
#include "base/rt/change_counter.h"
#include "base/rt/runtime.h"

namespace lumvane::assistant::chat::hub {

using model::ChatModel;
using model::WeakChatModel;
namespace rt = lumvane::base::rt;

struct State {
    std::vector<ChatModel> models;  // oldest first
    ChatModel first;
    std::vector<WeakChatModel> unseen{};
    size_t max_working = 4;
    size_t max_kept = 6;

    bool is_unseen(const ChatModel& model) const;
    // Drops idle blank models, then idle old ones while more than
    // `max_kept` are listed; never `first`.
    void prune();
};

struct Internal;

class ConversationHub {
  public:
    using Factory = std::function<ChatModel()>;
    using Configure = std::function<void(const ChatModel&)>;

    // Makes the first model with `factory`; it is listed and never pruned.
    explicit ConversationHub(Factory factory);

    // Stores the hook applied to every new model and applies it to every
    // listed one.
    void configure(Configure hook) const;
    std::shared_ptr<const Configure> configure_fn() const;
    ChatModel make_model() const;
    // Installs the hooks through which the model sees its sisters.
    void adopt(const ChatModel& model) const;
    std::optional<ChatModel> model_for_session(const std::string& session_id) const;
    std::vector<ChatModel> models() const;
    ChatModel first() const;

    // Changes the list under the hub's lock, then bumps its counter.
    template <class F>
    auto with(F&& change) const;

    rt::ChangeCounter::Reader subscribe() const;
    uint64_t version() const;

    // The listed model of the summary's session, or a new model listed and
    // opened on it (a blank conversation without a summary). Always a model:
    // the optional only lets it travel through the runtime's completion.
    rt::Async<std::optional<ChatModel>> open_in_background(
        std::optional<lumvane::assistant::transcripts::index::SessionSummary> summary,
        std::optional<std::filesystem::path> folder) const;

  private:
    std::shared_ptr<Internal> in_;
};

struct Internal {
    explicit Internal(ChatModel first) : state{{first}, first} {}
    std::mutex state_mutex;
    State state;
    // Taken before `state_mutex` and before any chat's own lock.
    std::shared_ptr<std::mutex> admission = std::make_shared<std::mutex>();
    std::mutex factory_mutex;
    ConversationHub::Factory factory;
    std::mutex configure_mutex;
    std::shared_ptr<const ConversationHub::Configure> configure;
    rt::ChangeCounter version;
};

template <class F>
auto ConversationHub::with(F&& change) const {
    using R = std::invoke_result_t<F, State&>;
    if constexpr (std::is_void_v<R>) {
        {
            std::lock_guard lock(in_->state_mutex);
            change(in_->state);
        }
        in_->version.bump();
    } else {
        std::optional<R> r;
        {
            std::lock_guard lock(in_->state_mutex);
            r.emplace(change(in_->state));
        }
        in_->version.bump();
        return std::move(*r);
    }
}

}  // namespace lumvane::assistant::chat::hub
