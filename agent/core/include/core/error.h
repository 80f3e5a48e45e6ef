#pragma once
// The engine's one error value and its closed list of kinds.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.h"
#include "base/json.h"

namespace lumvane::core {

enum class ErrorCode : int {
    GitNotFound = 0,
    NotARepository,
    NotFound,
    InvalidParams,
    GitFailed,
    AuthFailed,
    NetworkFailed,
    Conflict,
    DirtyWorktree,
    NoUpstream,
    RemoteExists,
    RepoBusy,
    StalePreview,
    Cancelled,
    Timeout,
    AiNotConfigured,
    AiFailed,
    ClaudeNotFound,
    Internal,
};

inline constexpr int kErrorCodeCount = 19;

// "GitNotFound", …
std::string_view variant_name(ErrorCode code);
// "GIT_NOT_FOUND", …
std::string wire_name(ErrorCode code);

// A lock file that keeps writes out and that the user may remove once shown
// it: where it is, how old, and what tells that very file from a later one.
struct BlockingLock {
    std::string path;
    // Nothing when the file is dated in the future (a clock put back, a file
    // from another machine): its age cannot be known.
    std::optional<int64_t> age_seconds = 0;
    // Opaque to the app, which hands it back to have the lock removed.
    std::string identity;
};

// A process seen at work where a lock keeps writes out: working in the
// repository, or having the lock file open.
struct LockProcess {
    int pid = 0;
    // The name it gave itself.
    std::string name;
    // Its command line, as it can be shown, cut short.
    std::string command;
    // A git, or a process that a git started.
    bool git = false;
};

struct Error {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    std::optional<std::string> detail;
    std::optional<BlockingLock> lock{};
    // With REPO_BUSY: the processes at work where the lock is, in the order
    // they are named.
    std::vector<LockProcess> processes{};

    static Error make(ErrorCode code, std::string_view message) {
        return Error{code, std::string(message), std::nullopt, std::nullopt, {}};
    }
    Error with_detail(std::string d) && {
        detail = std::move(d);
        return std::move(*this);
    }
    // "Error de entrada/salida: {}"
    static Error io(std::string_view description);
    static Error io(const std::error_code& ec) { return io(ec.message()); }
    // "Error de base de datos: {}"
    static Error database(std::string_view description);

    // Display: the kind's variant name, ": ", the message.
    std::string display() const;
    // Debug: Error { code: …, message: "…", detail: … }
    std::string debug() const;
};

void to_json(lumvane::base::json& j, ErrorCode code);
std::ostream& operator<<(std::ostream& os, ErrorCode code);

template <class T>
using Result = lumvane::base::Expected<T, Error>;
using Unit = lumvane::base::Unit;
using lumvane::base::unexpected;

}  // namespace lumvane::core

// Returns the error of a failed Result from the enclosing function.
#define LV_TRY(expr)                                                   \
    do {                                                               \
        auto lv_try_result_ = (expr);                                  \
        if (!lv_try_result_) return std::move(lv_try_result_).error(); \
    } while (0)
