// Methods: history.*, changes.diff
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_history_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
