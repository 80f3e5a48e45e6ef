// Methods: git.identity.get, git.identity.set
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_identity_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
