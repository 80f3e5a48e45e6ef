// Addresses that come from services or that the app builds, on their way to the browser:
// https anywhere, plain http only to this machine. Links inside AI and assistant text keep
// their own check (isSafeLinkTarget).
#pragma once

#include "Lumvane/Agent/SecureAddress.h"
#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QString>
#include <QUrl>

namespace lumvane::app {

// Opens an allowed address through the services' opener; anything else opens nothing and
// writes one line on stderr. Answers whether the opener took it.
bool openWebAddress(const PlatformServices& services, const QUrl& url);

}  // namespace lumvane::app
