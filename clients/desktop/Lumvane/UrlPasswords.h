#pragma once

#include <QString>

namespace lumvane::app {

// The text with the password of every address's user part replaced by "***"
// ("https://ana:s3cret@host/r.git" → "https://ana:***@host/r.git"), for texts that leave the
// app or reach the screen. Addresses without a password are left as they are.
QString hideUrlPasswords(const QString& text);

}  // namespace lumvane::app
