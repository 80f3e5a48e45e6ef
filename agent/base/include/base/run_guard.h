#pragma once
// A program run under a guard: nothing it starts, even in a session of its
// own or through a double fork, outlives the engine, its run or its owner.
//
// The guard is the engine's own program started again under the name
// `lumvane-guard` (a fresh image, recognised before anything else of the
// program runs), as two processes, each a child subreaper: whatever loses
// its parent under them is handed to them, not to the system.
// - The outer guard is the engine's child and leads the run's process group,
//   the group the engine signals.
// - The inner guard, its child, in a group of its own, starts the program in
//   the run's group with the engine's pipes, tells the engine when the
//   program started and when it ended, then holds whatever the program left
//   running. It exits once the program has ended and nothing is left under
//   it; the outer guard exits with it.
// A guard ends everything under it (stops it all, kills it, reaps until
// nothing is left) when the other guard is gone, and the inner guard also
// when the engine's end of the link closes (the engine ended, was killed, or
// ends what the run left). The outer guard then wakes the inner one (should
// something have stopped it) and ends what it leaves; only when the inner
// guard has not ended within a second does the outer one end everything,
// the inner guard included. So either guard, killed at any time, even while
// it ends the run, leaves the other whole to end the rest; a program that
// keeps its inner guard stopped keeps nothing alive; and a SIGKILL to the
// run's group ends all of it: the program and the outer guard die, the inner
// guard ends the rest.

#include <cstdint>
#include <optional>

namespace lumvane::base::run_guard {

// The engine starts `kProgram` with `kName` as the first argument, then the
// program and its arguments, `kMark` as the first environment entry, then the
// program's environment, and its end of the link on descriptor `kLinkFd`.
inline constexpr const char* kProgram = "/proc/self/exe";
inline constexpr const char* kName = "lumvane-guard";
inline constexpr const char* kMark = "LUMVANE_ENGINE_GUARD=1";
inline constexpr int kLinkFd = 3;

// One message of the guard to the engine; the engine sends none.
struct Word {
    enum Kind : int32_t { Started = 1, Ended = 2 };
    int32_t kind = 0;
    // Started: 0, or the errno of the program's failed start.
    // Ended: the program's wait status.
    int32_t value = 0;
    // Ended: 1 while something the program started still runs under the
    // guard, which then stays until the engine ends it.
    int32_t holding = 0;
};

// The next word on the engine's end of the link (blocking); none once both
// guards are gone.
std::optional<Word> read_word(int link);

}  // namespace lumvane::base::run_guard
