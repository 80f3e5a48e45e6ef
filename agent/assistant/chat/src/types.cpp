/*
 * Gives the chat's value types their behaviour: it works out which permission a tool call can be
 * granted for the whole chat, closes background shells, and keeps run end times and drafts. A
 * scope is a key with a label for the user, and the path form narrows the general one. Run ends
 * and drafts live in tables guarded by a mutex, each with one shared instance for the process.
 * Lookups return copies, so no caller holds a reference into a table once its lock is released.
 */
#include "assistant/chat/types.h"

#include <array>
#include <functional>

#include "assistant/chat/bash_scopes.h"
#include "assistant/cli/json.h"

namespace lumvane::assistant::chat::types {

namespace {

// Apart from Bash, a tool missing from this list is never offered a lasting permission.
constexpr std::array<std::string_view, 7> kFileTools = {
    "Edit", "Write", "MultiEdit", "NotebookEdit", "Read", "Glob", "Grep"};

std::optional<PermissionScope> bash_scope(std::string_view input_json) {
    // The false argument makes malformed JSON come back as a discarded value instead of an
    // exception, so bad input simply yields no scope.
    lumvane::assistant::cli::Json input =
        lumvane::assistant::cli::Json::parse(input_json, nullptr, false);
    if (input.is_discarded()) return std::nullopt;
    std::optional<std::string_view> command = lumvane::assistant::cli::json::text(input, "command");
    if (!command) return std::nullopt;
    const std::optional<std::string> covered = bash_scopes::covered(*command);
    if (!covered) return std::nullopt;
    // The key holds the covered part and not the full command: if "git status" is what is covered,
    // the key is "Bash:git status".
    return PermissionScope{"Bash:" + *covered, "Permitir «" + *covered + "» siempre en este chat"};
}

}  // namespace

std::optional<PermissionScope> PermissionScope::fresh_(std::string_view tool_name,
                                                       std::string_view input_json) {
    if (tool_name.empty()) return std::nullopt;
    if (tool_name == "Bash") return bash_scope(input_json);
    for (std::string_view tool : kFileTools)
        if (tool_name == tool)
            return PermissionScope{std::string(tool_name),
                                   "Permitir " + std::string(tool_name) + " siempre en este chat"};
    return std::nullopt;
}

std::optional<PermissionScope> PermissionScope::at_path_(std::string_view tool_name,
                                                         std::string_view path) {
    // The empty object carries no command, so Bash gets no scope by path. For Read and "/a/b" the
    // key becomes "Read:/a/b", distinct from the plain "Read" that covers the tool everywhere.
    const std::optional<PermissionScope> whole = fresh_(tool_name, "{}");
    // Only the reading tools: what a write outside the work tree changes is
    // the user's to see each time.
    for (std::string_view writer : {"Write", "Edit", "MultiEdit", "NotebookEdit"})
        if (tool_name == writer) return std::nullopt;
    if (!whole || path.empty()) return std::nullopt;
    const std::string shown(path);
    return PermissionScope{whole->key + ":" + shown,
                           "Permitir " + whole->key + " en «" + shown + "» siempre en este chat"};
}

size_t PermissionScopeHash::operator()(const PermissionScope& s) const {
    size_t h = std::hash<std::string>{}(s.key);
    // The mix depends on order; a plain XOR would give zero whenever key and label were equal.
    return h ^ (std::hash<std::string>{}(s.label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Copies share one Record through the pointer, so a value set through one copy is seen by the
// others, and set can be const.
OwnRunEnds::OwnRunEnds() : r_(std::make_shared<Record>()) {}

OwnRunEnds OwnRunEnds::shared() {
    static const OwnRunEnds instance;
    return instance;
}

void OwnRunEnds::set(const std::string& session_id, Instant end) const {
    std::lock_guard lock(r_->mutex);
    r_->ends.insert_or_assign(session_id, end);
}

std::optional<Instant> OwnRunEnds::get(const std::string& session_id) const {
    std::lock_guard lock(r_->mutex);
    auto it = r_->ends.find(session_id);
    if (it == r_->ends.end()) return std::nullopt;
    return it->second;
}

void SessionShell::end(uint8_t new_state, std::optional<std::string> text, Instant at) {
    // Only the first end counts: a later call changes neither the state nor the time. Without a
    // text the output gathered so far is kept.
    if (state != kRunning) return;
    state = new_state;
    ended_at = at;
    if (text) output = std::move(text);
}

// Initialisation of a local static is thread-safe, so simultaneous first calls get the same
// instance.
std::shared_ptr<Drafts> Drafts::shared() {
    static const std::shared_ptr<Drafts> instance = std::make_shared<Drafts>();
    return instance;
}

std::optional<Drafts::Draft> Drafts::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = drafts_.find(key);
    if (it == drafts_.end()) return std::nullopt;
    return it->second;
}

void Drafts::store(const std::string& key, Draft draft) {
    std::lock_guard lock(mutex_);
    drafts_.insert_or_assign(key, std::move(draft));
}

void Drafts::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    drafts_.erase(key);
}

}  // namespace lumvane::assistant::chat::types
