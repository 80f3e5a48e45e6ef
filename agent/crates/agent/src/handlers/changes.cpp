// Methods: changes.stage, changes.unstage, changes.discard, commit.create
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_changes_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
