#pragma once
// What one run of the claude program needs, how it can fail, and the
// durations its timers wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/cli/json.h"
#include "assistant/cli/process.h"

namespace lumvane::assistant::cli::runner {

// Everything one run needs; made by the chat engine and moved into `run`.
struct RunRequest {
    std::string prompt;  // the first user message; written only when not empty
    std::string folder;  // the project folder, the child's working folder
    std::optional<std::string> resume;
    std::optional<std::string> model;
    std::optional<std::string> permission_mode;
    std::vector<std::string> disallowed_tools;
    std::optional<std::string> agent;
    std::optional<std::string> agents;  // JSON text defining agents
    std::optional<std::string> effort;
    std::optional<std::string> append_system_prompt;
    std::optional<std::string> settings;  // JSON text of extra settings
    std::vector<std::string> add_dirs;
    // The repository's git folders (absolute): the program asks before any
    // edit inside them or inside any `.git` folder, whatever its mode.
    std::vector<std::string> git_folders;
    // Files and folders (absolute) no mode lets the program read or edit
    // unasked: the user's start-up files, Git's global configuration, the
    // program's own settings, the app's settings and the engine's data.
    std::vector<std::string> protected_places;
    // More rules the program asks about whatever its mode, as written
    // (`Bash(grep -*R*)`).
    std::vector<std::string> ask_rules;
    // The engine's look at each tool call before the program acts on it,
    // given the PreToolUse hook's input: true when the call must be asked.
    // When set, the run registers it with the program before anything else
    // and writes no message until the program has taken it, promising to
    // refuse a call whose look fails; a program that does not gives the run
    // an error and no message.
    std::function<bool(const Json& hook_input)> gate;
    std::optional<std::string> remote_control_name;
    std::optional<int64_t> autocompact;
    bool fork_session = false;
    bool worktree = false;
    bool worktree_base_head = false;
    bool isolated = false;
    // The folder's own settings and servers (its hooks, status line, key
    // helper, environment and MCP servers) are not trusted: the program
    // reads none of them.
    bool untrusted_settings = false;
    bool disable_auto_memory = false;
    bool prompt_suggestions = false;
    bool remote_control = false;
};

// Why a run failed.
struct RunnerError {
    // The program is missing or is not an executable regular file.
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    // The program ended with a nonzero code before reporting any result.
    struct Exited {
        std::string stderr_text;  // its standard error, trimmed
        int32_t code = 0;         // exit code, or the signal that ended it
        bool operator==(const Exited&) const = default;
    };
    // The project folder is missing, or the process could not be started.
    struct Launch {
        std::string text;
        bool operator==(const Launch&) const = default;
    };
    std::variant<NotFound, Exited, Launch> which;
    bool operator==(const RunnerError&) const = default;
};

// One item for the writer of the program's standard input.
struct Write {
    struct Line {
        std::string bytes;  // one complete JSON line with its line feed
    };
    struct End {};  // close the program's standard input
    std::variant<Line, End> what;
};

// Every duration a run waits for; tests shorten them.
struct Durations {
    // Without events for this long after a turn with queued messages, the
    // queue is dropped and the input closed.
    std::chrono::milliseconds silence{15'000};
    // The waiting watcher's first check when no scheduled job sets it.
    std::chrono::milliseconds initial_wait{15'000};
    // Added to the nearest scheduled-job expiry.
    std::chrono::milliseconds expiry_margin{1'000};
    // The watcher's re-check while a turn runs or messages are queued.
    std::chrono::milliseconds review_pass{30'000};
    // How long the stream waits for a prompt suggestion.
    std::chrono::milliseconds suggestion{25'000};
    // Stopping: SIGTERM this long after SIGINT, then SIGKILL after this.
    std::chrono::milliseconds until_sigterm{2'000};
    std::chrono::milliseconds until_sigkill{5'000};
    // Output still read after the program exited: a grandchild holding its
    // standard output must not keep the run alive.
    std::chrono::milliseconds drain{2'000};
    // The start retries' waits.
    process::Sleep sleep = process::really_sleep;
};

}  // namespace lumvane::assistant::cli::runner
