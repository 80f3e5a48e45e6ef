/*
 * Holds the pattern for git push, git merge, gh pr merge and gh issue close where a command
 * starts.
 */
#include "assistant/chat/actividad/fin_de_tarea.h"

namespace engine::actividad::fin_de_tarea {

const lumvane::base::Pattern& FIN() {
    static const lumvane::base::Pattern patron(
        R"((^|[;&|\n]\s*)(git\s+push|git\s+merge|gh\s+pr\s+merge|gh\s+issue\s+close)\b)",
        lumvane::base::Pattern::Mode::Unicode);
    return patron;
}

}  // namespace engine::actividad::fin_de_tarea
