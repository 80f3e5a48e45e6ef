/*
 * Keeps the engine's shared state in slots with a mutex each, held just long enough to look up,
 * copy or change one value. Getters return copies, so a caller never holds a reference into a
 * guarded slot. Cancellation goes through one map: an operation's token is put under its id,
 * cancel finds it there, and the end of the reservation or operation erases it. git() needs no
 * lock because git_path is const.
 */
#include "agent.h"

namespace lumvane::host {

Result<lumvane::core::Git> Agent::git() const {
    if (git_path) return git_path.value();
    return git_path.error();
}

std::optional<lumvane::core::GithubAccount> Agent::github_account() {
    std::lock_guard<std::mutex> g(github_account_slot_.lock);
    return github_account_slot_.value;
}

void Agent::set_github_account(std::optional<lumvane::core::GithubAccount> account) {
    std::lock_guard<std::mutex> g(github_account_slot_.lock);
    github_account_slot_.value = std::move(account);
}

// A new id gets a null slot from operator[], filled while the map is locked, so concurrent first
// callers share one mutex. Entries are never erased: dropping one in use would let a second mutex
// appear for the same repository.
std::shared_ptr<std::mutex> Agent::repo_lock(const std::string& repo_id) {
    std::lock_guard<std::mutex> g(repo_locks_.lock);
    auto& slot = repo_locks_.value[repo_id];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// emplace leaves an existing entry untouched, so a duplicate id cannot displace the token of the
// running operation.
bool Agent::register_token(const std::string& op_id, const lumvane::core::CancelToken& token) {
    std::lock_guard<std::mutex> g(cancel_tokens_.lock);
    return cancel_tokens_.value.emplace(op_id, token).second;
}

thread_local const Agent::Reservation* Agent::ReservationScope::current_ = nullptr;

std::unique_ptr<Agent::Reservation> Agent::reserve(const std::string& op_id) {
    if (op_id.empty()) return nullptr;
    auto token = lumvane::core::CancelToken::linked({stop_});
    // No Reservation is built for a taken id, so no destructor can later erase the entry that
    // belongs to the first operation.
    if (!register_token(op_id, token)) return nullptr;
    return std::make_unique<Reservation>(*this, op_id, std::move(token));
}

void Agent::remove_token(const std::string& op_id) {
    std::lock_guard<std::mutex> g(cancel_tokens_.lock);
    cancel_tokens_.value.erase(op_id);
}

// The entry stays after cancelling, until its owner removes it, so a second cancel of a running
// operation also returns true.
bool Agent::cancel(const std::string& op_id) {
    std::lock_guard<std::mutex> g(cancel_tokens_.lock);
    auto it = cancel_tokens_.value.find(op_id);
    if (it == cancel_tokens_.value.end()) return false;
    it->second.cancel();
    return true;
}

bool Agent::mark_warmed(const std::string& root) {
    std::lock_guard<std::mutex> g(warmed_paths_.lock);
    return warmed_paths_.value.insert(root).second;
}

std::optional<std::filesystem::path> Agent::claude_path() {
    std::lock_guard<std::mutex> g(claude_path_.lock);
    return claude_path_.value;
}

void Agent::set_claude_path(std::optional<std::filesystem::path> path) {
    std::lock_guard<std::mutex> g(claude_path_.lock);
    claude_path_.value = std::move(path);
}

bool Agent::claim_destination(const std::string& path) {
    std::lock_guard<std::mutex> g(clone_destinations_.lock);
    return clone_destinations_.value.insert(path).second;
}

// Takes the same spelling that was claimed, since the set compares strings; an unknown path is
// ignored.
void Agent::release_destination(const std::string& path) {
    std::lock_guard<std::mutex> g(clone_destinations_.lock);
    clone_destinations_.value.erase(path);
}

std::optional<lumvane::core::DeviceCode> Agent::device_code() {
    std::lock_guard<std::mutex> g(device_code_slot_.lock);
    return device_code_slot_.value;
}

void Agent::set_device_code(std::optional<lumvane::core::DeviceCode> code) {
    std::lock_guard<std::mutex> g(device_code_slot_.lock);
    device_code_slot_.value = std::move(code);
}

}  // namespace lumvane::host
