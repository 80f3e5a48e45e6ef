// Methods: conflict.*
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_conflict_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
