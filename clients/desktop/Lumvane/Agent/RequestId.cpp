/*
 * Writes a random UUID in upper case; Qt's own text has lower-case hex digits.
 */
#include "Lumvane/Agent/RequestId.h"

#include <QUuid>

namespace lumvane::app {

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace lumvane::app
