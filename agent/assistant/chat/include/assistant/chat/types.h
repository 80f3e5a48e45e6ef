#pragma once
// The small records of a chat's state: permission prompts and the scopes the
// user allowed for good, the pending question form, background shells,
// subagents, the process-wide end times of this program's own runs, and the
// composer drafts that outlive a chat model.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/chat/places.h"
#include "assistant/cli/helpers.h"

namespace lumvane::assistant::chat::types {

using Instant = std::chrono::system_clock::time_point;

// A remembered allow-always decision: what is allowed, and the sentence that
// offers it to the user.
struct PermissionScope {
    std::string key;
    std::string label;

    // The scope that allowing a tool call always would remember; nothing when
    // the call may not be allowed for good.
    static std::optional<PermissionScope> fresh_(std::string_view tool_name,
                                                 std::string_view input_json);
    // The scope of a file tool for one path outside the work tree: it covers
    // that path and nothing else. A tool that writes gets none: a write
    // outside the work tree is asked each time.
    static std::optional<PermissionScope> at_path_(std::string_view tool_name,
                                                   std::string_view path);

    bool operator==(const PermissionScope&) const = default;
};

struct PermissionScopeHash {
    size_t operator()(const PermissionScope& s) const;
};

// One tool-permission request waiting for the user.
struct PermissionPrompt {
    std::string request_id;
    std::string tool_name;
    std::string summary;
    std::string input_json;
    // The tool use being asked about, when the program named it.
    std::optional<std::string> tool_use_id = std::nullopt;
    // A file tool writing inside the repository's git folders: asked every
    // time, as a Git write, never allowed for good.
    bool into_git_folder = false;
    // A shell command whose git runs somewhere else than the repository's
    // own top (`-C`, `--git-dir`, a `cd` first, a chat folder that is no
    // repository): where, for the card; never allowed for good.
    std::optional<std::string> git_elsewhere = std::nullopt;
    // Where a file tool's path leads, links followed: the tool's scope covers
    // the work tree only; a path outside gets a scope of its own; a path
    // whose place is unsure, or a protected place, none (asked every time,
    // a protected place marked like a Git write).
    places::Reach reach = places::Reach::Inside;
    std::string real_path = {};
    // Where a shell command's words lead out of the work tree, links
    // followed (`bash_paths`), protected places first: the card names the
    // first few and how many more. A command naming a protected place has
    // `reach` Protected; one whose place cannot be told in full (a word of
    // unknown place, a path into /proc), `reach` Unsure.
    std::vector<std::string> leads_out = {};
    // The shell command's words whose place cannot be told, as written.
    std::vector<std::string> unknown_places = {};

    std::optional<PermissionScope> allow_scope() const {
        if (into_git_folder || git_elsewhere) return std::nullopt;
        if (reach == places::Reach::Inside) {
            std::optional<PermissionScope> scope = PermissionScope::fresh_(tool_name, input_json);
            // Where the command's words lead out is part of what its
            // "always" covers: once a link leads elsewhere, it is asked again.
            if (scope)
                for (const std::string& path : leads_out) scope->key += "\n" + path;
            return scope;
        }
        if (reach == places::Reach::Outside) return PermissionScope::at_path_(tool_name, real_path);
        return std::nullopt;
    }
    bool operator==(const PermissionPrompt&) const = default;
};

// The one question form waiting for the user.
struct PendingQuestion {
    std::string request_id;
    std::string input_json;
    std::vector<lumvane::assistant::cli::helpers::AskQuestion> questions;
    // The question tool's use id; the answered question's item takes it.
    std::optional<std::string> item_id;

    bool operator==(const PendingQuestion&) const = default;
};

// When this program's own assistant runs of each session ended. One instance
// per process (`shared`); copies share it.
class OwnRunEnds {
  public:
    OwnRunEnds();
    static OwnRunEnds shared();

    void set(const std::string& session_id, Instant end) const;
    std::optional<Instant> get(const std::string& session_id) const;

  private:
    struct Record {
        mutable std::mutex mutex;
        std::map<std::string, Instant> ends;
    };
    std::shared_ptr<Record> r_;
};

// A background shell the assistant started.
struct SessionShell {
    static constexpr uint8_t kRunning = 0;
    static constexpr uint8_t kFinished = 1;
    static constexpr uint8_t kFailed = 2;
    static constexpr uint8_t kUnfollowed = 3;

    std::string id;
    std::string command;
    std::optional<std::string> output_file;
    std::optional<std::string> output;
    Instant started_at;
    std::optional<Instant> ended_at{};
    uint8_t state = kRunning;

    // The first end wins: a shell that already ended is left as it is.
    void end(uint8_t new_state, std::optional<std::string> text, Instant at);

    bool operator==(const SessionShell&) const = default;
};

enum class SessionAgentStatus : uint8_t { Running = 0, Done = 1, Failed = 2 };
enum class SessionAgentStepState : uint8_t { Running = 0, Ok = 1, Failed = 2 };

struct SessionAgentStep {
    std::string id;
    std::string name;
    std::string summary;
    SessionAgentStepState state = SessionAgentStepState::Running;

    bool operator==(const SessionAgentStep&) const = default;
};

// One subagent as the chat shows it.
struct SessionAgent {
    std::string id;  // the tool-use id of the call that started it
    std::string kind;
    std::string description;
    SessionAgentStatus status = SessionAgentStatus::Running;
    std::string prompt;
    int64_t tool_uses = 0;
    int64_t tokens = 0;
    int64_t duration_ms = 0;
    std::optional<std::string> last_tool;
    std::optional<std::string> summary;
    std::vector<SessionAgentStep> steps;
    Instant updated_at;

    bool operator==(const SessionAgent&) const = default;
};

// Composer drafts kept apart from the chat models, by session id (the empty
// text for a chat without a session).
class Drafts {
  public:
    struct Draft {
        std::string text;
        std::vector<std::filesystem::path> attachments;
        bool operator==(const Draft&) const = default;
    };

    static std::shared_ptr<Drafts> shared();

    std::optional<Draft> get(const std::string& key) const;
    void store(const std::string& key, Draft draft);
    void remove(const std::string& key);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Draft> drafts_;
};

}  // namespace lumvane::assistant::chat::types
