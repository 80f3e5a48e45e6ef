#pragma once
// Shell commands that finish a piece of work: pushing, merging, closing an
// issue.

#include "base/pattern.h"

namespace lumvane::assistant::chat::activity::task_end {

// The end-of-task command pattern (Unicode white space and word boundaries), built on first use
// and shared read-only by every chat.
const lumvane::base::Pattern& END();

}  // namespace lumvane::assistant::chat::activity::task_end
