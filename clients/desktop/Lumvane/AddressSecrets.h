#pragma once

#include <QString>

namespace lumvane::app {

// The text with the user part of every address hidden, for texts that leave the app or reach
// the screen: many set a token as an https address's user name ("https://ghp_…@host/r.git"),
// so of every address the whole user part becomes "***" ("https://***@host/r.git"), but for
// ssh, whose user name is a login and only a password is hidden ("ssh://git:***@host/r.git").
// An address is whatever follows "://" up to the first "/", "?", "#" or blank, its user part
// whatever stands before its last "@". Every address shown goes through here.
QString hideAddressSecrets(const QString& text);

}  // namespace lumvane::app
