#pragma once

#include <QString>

namespace lumvane::app {

// A fresh random UUID in its 36-character upper-case form: the id of one request, which the
// engine also uses as the operation id for progress and cancellation.
QString newRequestId();

}  // namespace lumvane::app
