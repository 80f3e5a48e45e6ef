#pragma once
// The engine's one shared state record. Each field has its own lock; there is
// no global lock and nothing ever waits for a repository.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/ai/config.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/git/git.h"
#include "core/git/opened_repos.h"
#include "core/github/github.h"
#include "core/github_account.h"
#include "core/store/store.h"
#include "transport.h"

namespace lumvane::assistant::service {
class Claude;
}

namespace lumvane::host {

using lumvane::base::json;
using lumvane::core::Error;
using lumvane::core::ErrorCode;
using lumvane::core::Result;

inline constexpr const char* kAgentVersion = "0.1.0";
inline constexpr int kApiVersion = 3;
inline constexpr const char* kRepoBusyMessage =
    "Ya hay otra operación en curso en este repositorio. Espera a que termine.";
inline constexpr const char* kOperationIdInUse =
    "Ya hay una operación en curso con este identificador.";

template <class T>
struct Guarded {
    std::mutex lock;
    T value;
};

class Agent {
    // Declared first: the git kept below carries it into every run.
    lumvane::core::CancelToken stop_;

  public:
    Agent(std::filesystem::path data_dir, lumvane::core::Store store, Result<lumvane::core::Git> git,
          lumvane::core::GitHub github, Output out)
        : git_path(stopped_by(std::move(git), stop_)),
          data_dir(std::move(data_dir)),
          github(std::move(github)),
          out(std::move(out)),
          store_{{}, std::move(store)} {}

    // The git found at start-up, or a copy of the error kept for it.
    Result<lumvane::core::Git> git() const;
    std::optional<lumvane::core::GithubAccount> github_account();
    void set_github_account(std::optional<lumvane::core::GithubAccount> account);

    // Runs `op` holding the repository's lock, or fails at once with RepoBusy.
    template <class F>
    auto exclusive(const std::string& repo_id, F&& op) -> decltype(op()) {
        std::shared_ptr<std::mutex> lock = repo_lock(repo_id);
        std::unique_lock<std::mutex> held(*lock, std::try_to_lock);
        if (!held.owns_lock()) return Error::make(ErrorCode::RepoBusy, kRepoBusyMessage);
        return op();
    }

    // A cancel token registered under an operation id by the read loop, in
    // the order requests arrive and before the request's thread starts, so
    // that an "operation.cancel" read after the request always finds it.
    // Unregistered when dropped.
    class Reservation {
      public:
        Reservation(Agent& agent, std::string op_id, lumvane::core::CancelToken token)
            : agent_(agent), op_id_(std::move(op_id)), token_(std::move(token)) {}
        ~Reservation() { agent_.remove_token(op_id_); }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        const std::string& op_id() const { return op_id_; }
        const lumvane::core::CancelToken& token() const { return token_; }

      private:
        Agent& agent_;
        std::string op_id_;
        lumvane::core::CancelToken token_;
    };
    // Registers a token under `op_id` ahead of its operation; nothing when the
    // id is empty or already in flight (the request then meets the refusal
    // where its operation begins, after its own checks).
    std::unique_ptr<Reservation> reserve(const std::string& op_id);
    // Makes a reservation the one `cancellable` uses on this thread while the
    // scope lasts.
    class ReservationScope {
      public:
        explicit ReservationScope(const Reservation* r) : previous_(current_) { current_ = r; }
        ~ReservationScope() { current_ = previous_; }
        ReservationScope(const ReservationScope&) = delete;
        ReservationScope& operator=(const ReservationScope&) = delete;
        static const Reservation* current() { return current_; }

      private:
        const Reservation* previous_;
        static thread_local const Reservation* current_;
    };

    // Runs `op(token)` with a cancel token registered under the operation id:
    // the one the read loop reserved for this request, or one registered
    // now. An id already in flight is refused, so each token stays
    // reachable. A request without id has an empty operation id: its token
    // is not registered (nothing could address it), the shut-down still
    // reaches it.
    template <class F>
    auto cancellable(const std::string& op_id, F&& op)
        -> decltype(op(lumvane::core::CancelToken{})) {
        auto token = lumvane::core::CancelToken::linked({stop_});
        if (op_id.empty()) return op(token);
        if (const Reservation* r = ReservationScope::current(); r && r->op_id() == op_id) {
            return op(r->token());
        }
        if (!register_token(op_id, token)) {
            return Error::make(ErrorCode::InvalidParams, kOperationIdInUse);
        }
        // Removed however the operation ends, a throw included, so a later
        // cancel never reaches a finished operation.
        struct Unregister {
            Agent* agent;
            const std::string& op_id;
            ~Unregister() { agent->remove_token(op_id); }
        } unregister{this, op_id};
        return op(token);
    }
    // Sets the token under `op_id`; false when none is registered.
    bool cancel(const std::string& op_id);
    // The engine's shut-down: every operation's token and every git run
    // (local runs too) reads as cancelled from now on.
    void stop_all() { stop_.cancel(); }
    const lumvane::core::CancelToken& stop_token() const { return stop_; }

    // Runs `fn` on the store while holding its lock.
    template <class F>
    auto with_store(F&& fn) -> decltype(fn(std::declval<lumvane::core::Store&>())) {
        std::lock_guard<std::mutex> g(store_.lock);
        return fn(store_.value);
    }

    // True the first time a root is seen by this process.
    bool mark_warmed(const std::string& root);

    void send(const json& value) { out->send(value); }

    // Runs `fn` on the stored AI configuration while holding its lock.
    template <class F>
    auto with_ai_config(F&& fn)
        -> decltype(fn(std::declval<std::optional<lumvane::core::ai::AiConfig>&>())) {
        std::lock_guard<std::mutex> g(ai_config_.lock);
        return fn(ai_config_.value);
    }
    // The configured path of the assistant's program, when one is set.
    std::optional<std::filesystem::path> claude_path();
    void set_claude_path(std::optional<std::filesystem::path> path);

    // The assistant facade, built on first use under the slot's lock, so
    // that concurrent first requests build one.
    Result<std::shared_ptr<lumvane::assistant::service::Claude>> claude();
    // The facade if one exists; the slot's lock is released on return.
    std::shared_ptr<lumvane::assistant::service::Claude> claude_if_built();
    // Empties the slot and gives back what it held.
    std::shared_ptr<lumvane::assistant::service::Claude> take_claude();

    // The pending device sign-in between its start and a successful wait.
    std::optional<lumvane::core::DeviceCode> device_code();
    void set_device_code(std::optional<lumvane::core::DeviceCode> code);

    const Result<lumvane::core::Git> git_path;
    const std::filesystem::path data_dir;
    const lumvane::core::GitHub github;
    const Output out;
    // The registered repositories found before, so that a request finds its
    // repository without a git run of its own while nothing changed there.
    lumvane::core::OpenedRepos opened_repos;

    // Marks a clone destination as written by one request; false while
    // another request writes there.
    bool claim_destination(const std::string& path);
    void release_destination(const std::string& path);

  private:
    std::shared_ptr<std::mutex> repo_lock(const std::string& repo_id);
    // False when a token is already registered under `op_id`.
    bool register_token(const std::string& op_id, const lumvane::core::CancelToken& token);
    static Result<lumvane::core::Git> stopped_by(Result<lumvane::core::Git> git,
                                                const lumvane::core::CancelToken& stop) {
        if (git) git->stop = stop;
        return git;
    }

    void remove_token(const std::string& op_id);

    Guarded<lumvane::core::Store> store_;
    Guarded<std::map<std::string, std::shared_ptr<std::mutex>>> repo_locks_;
    Guarded<std::map<std::string, lumvane::core::CancelToken>> cancel_tokens_;
    Guarded<std::optional<lumvane::core::GithubAccount>> github_account_slot_;
    Guarded<std::set<std::string>> warmed_paths_;
    Guarded<std::optional<lumvane::core::ai::AiConfig>> ai_config_;
    Guarded<std::optional<std::filesystem::path>> claude_path_;
    Guarded<std::shared_ptr<lumvane::assistant::service::Claude>> claude_engine_;
    Guarded<std::set<std::string>> clone_destinations_;
    Guarded<std::optional<lumvane::core::DeviceCode>> device_code_slot_;
};

using AgentPtr = std::shared_ptr<Agent>;

// The progress callback of one request: git progress lines become
// "operation.progress" notifications.
lumvane::core::ProgressFn report_progress(const AgentPtr& agent, const std::string& op_id);
// Exposed for tests: the notification for one line, or nothing.
std::optional<json> progress_notification(const std::string& line, const std::string& op_id);

}  // namespace lumvane::host
