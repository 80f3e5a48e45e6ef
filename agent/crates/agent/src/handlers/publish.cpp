// Methods: remote.publishInfo, remote.publish
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_publish_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
