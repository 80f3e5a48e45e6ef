#include "Lumvane/UrlPasswords.h"

#include <QRegularExpression>

namespace lumvane::app {

QString hideUrlPasswords(const QString& text) {
    // scheme "://" user ":" password "@", all within the address's authority; the password
    // runs to the authority's last "@", as address parsers read it.
    static const QRegularExpression userinfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s/?#@:]*):[^\s/?#]*@)"));
    QString hidden = text;
    hidden.replace(userinfo, QStringLiteral("\\1:***@"));
    return hidden;
}

}  // namespace lumvane::app
