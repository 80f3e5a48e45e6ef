#pragma once
// Ending every process under the calling one. Meant for a child subreaper,
// under which everything it started stays, however it detached: a process
// whose parent ends is handed to it, not to the system.
//
// It runs in a guard before the program's own start-up, so it only makes
// system calls (no allocation, no library state).

namespace lumvane::base::descendants {

// Stops every descendant, again until no new one appears and each has
// stopped (a stopped process starts no other, nor reaps one, so no id it
// names can be reused meanwhile), then kills them all. The caller then reaps
// its children until none is left.
void end_all();

}  // namespace lumvane::base::descendants
