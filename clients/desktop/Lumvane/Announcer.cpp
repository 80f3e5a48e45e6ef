/*
 * Records each text before the poster and the signal's listeners run.
 */
#include "Lumvane/Announcer.h"

namespace lumvane::app {

void Announcer::announce(const QString& text) {
    texts_.append(text);
    if (poster_) poster_(text);
    emit announced(text);
}

}  // namespace lumvane::app
