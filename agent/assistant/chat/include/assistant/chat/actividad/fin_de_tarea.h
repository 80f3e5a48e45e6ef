#pragma once
// Shell commands that finish a piece of work: pushing, merging, closing an
// issue.

#include "base/pattern.h"

namespace engine::actividad::fin_de_tarea {

// The end-of-task command pattern (Unicode white space and word boundaries), built on first use
// and shared read-only by every chat.
const lumvane::base::Pattern& FIN();

}  // namespace engine::actividad::fin_de_tarea
