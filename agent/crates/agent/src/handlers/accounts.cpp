// Methods: accounts.*
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_accounts_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
