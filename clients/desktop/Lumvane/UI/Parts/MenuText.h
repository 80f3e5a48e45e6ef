// Buttons and menu items read "&" as a mnemonic; names, paths and branches are shown as they are.
#pragma once

#include <QString>

namespace lumvane::app {

inline QString withoutMnemonics(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace lumvane::app
