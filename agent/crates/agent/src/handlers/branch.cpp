// Methods: branch.*
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_branch_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
