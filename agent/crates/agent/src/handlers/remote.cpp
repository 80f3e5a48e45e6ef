// Methods: remote.list, remote.add, remote.check, remote.fetch, remote.pull, remote.push
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_remote_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
