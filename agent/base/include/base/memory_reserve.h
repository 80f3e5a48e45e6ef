#pragma once
// Room kept back for the moment memory runs out. Some work cannot fail
// cleanly without memory: a JSON value allocates while it is destroyed (on
// the way out of a request that failed, too), and a destructor that cannot
// allocate ends the process. The first allocation that fails gives the room
// back and is tried again; while the room is spent, no new work should start,
// so that what is under way (and its answer) finds the memory it needs.
//
// The state is the process's own, as the allocator's failure handler is.

#include <cstddef>

namespace lumvane::base::memory_reserve {

// Keeps `bytes` of address space back and installs the failure handler.
// Once per process, before the threads that allocate start.
void keep(std::size_t bytes);

// True while the room is spent and cannot be taken back yet; taking it back
// is tried first. False when nothing was kept.
bool spent();

}  // namespace lumvane::base::memory_reserve
