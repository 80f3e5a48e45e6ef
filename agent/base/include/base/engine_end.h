#pragma once
// Process groups that end with the engine, however the engine ends (a
// kill -9 included, when nothing of the engine runs any more). A small
// watchdog process, forked on first use, holds one end of a socket whose other
// end only the engine holds: when the engine is gone the kernel closes its
// end, and the watchdog kills every group it was told of and not told to
// forget, with every process those groups started, also in groups and
// sessions of their own (the assistant's program starts its background shells
// so): it stops them all first, so that none slips away, then kills them.

#include <sys/types.h>

namespace lumvane::base::engine_end {

// From now on `group` ends with the engine. Without a watchdog (it could not
// be started) nothing happens.
void end_group_with_engine(pid_t group);

// `group` no longer ends with the engine; called before its leader is
// reaped, while its id cannot be reused.
void forget_group(pid_t group);

}  // namespace lumvane::base::engine_end
