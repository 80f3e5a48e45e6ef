// Methods: repo.list, repo.open, repo.init, repo.clone, repo.forget, repo.status
#include "handlers/dispatch.h"

namespace lumvane_agent::handlers {

void add_repo_methods(MethodTable&) {}

}  // namespace lumvane_agent::handlers
