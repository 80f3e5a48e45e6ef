// Methods: preview.*
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_preview_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
