// Methods: ai.*
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_ai_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
