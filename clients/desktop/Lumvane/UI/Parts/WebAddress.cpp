/*
 * Refuses addresses that are neither secure nor loopback before they reach the services' opener.
 */
#include "Lumvane/UI/Parts/WebAddress.h"

#include <cstdio>

namespace lumvane::app {

bool openWebAddress(const PlatformServices& services, const QUrl& url) {
    if (!isSecureOrLoopback(url)) {
        std::fprintf(stderr, "lumvane: not opening %s: only https, or http to this machine\n",
                     qPrintable(url.toDisplayString()));
        return false;
    }
    // An unset opener counts as not opened.
    return services.openUrl && services.openUrl(url);
}

}  // namespace lumvane::app
