/*
 * Holds the pattern for git push, git merge, gh pr merge and gh issue close at the start of a
 * command.
 */
#include "assistant/chat/activity/task_end.h"

namespace lumvane::assistant::chat::activity::task_end {

const lumvane::base::Pattern& END() {
    static const lumvane::base::Pattern patron(
        R"((^|[;&|\n]\s*)(git\s+push|git\s+merge|gh\s+pr\s+merge|gh\s+issue\s+close)\b)",
        lumvane::base::Pattern::Mode::Unicode);
    return patron;
}

}  // namespace lumvane::assistant::chat::activity::task_end
