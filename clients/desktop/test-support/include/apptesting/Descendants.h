#pragma once

// Killing a process a test started, never a stranger that took over its id.

#include <QtGlobal>

namespace lumvane::app::testing {

// Sends SIGKILL to pid only while it is a live process this test process started (its child
// or grandchild, such as the engine behind the recording wrapper). An id whose process has
// ended may already name another program of the machine: then nothing is sent. True when
// the signal went out.
bool killDescendant(qint64 pid);

}  // namespace lumvane::app::testing
