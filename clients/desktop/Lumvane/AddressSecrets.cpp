#include "Lumvane/AddressSecrets.h"

#include <QStringList>

namespace lumvane::app {

namespace {

// The schemes whose user name is a login that can be shown; every other scheme's whole user
// part is hidden.
bool showsUserName(const QString& scheme) {
    static const QStringList logins{QStringLiteral("ssh"), QStringLiteral("git+ssh"),
                                    QStringLiteral("ssh+git")};
    return logins.contains(scheme.toLower());
}

bool inScheme(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'.' || c == u'-';
}

bool endsAuthority(QChar c) {
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace();
}

}  // namespace

QString hideAddressSecrets(const QString& text) {
    static const QString separator = QStringLiteral("://");
    static const QString hidden = QStringLiteral("***");
    QString shown;
    // Everything before this position is already in the result; the text after it is still to be
    // copied.
    qsizetype copied = 0;
    qsizetype at = text.indexOf(separator);
    while (at >= 0) {
        qsizetype scheme = at;
        while (scheme > 0 && inScheme(text[scheme - 1])) --scheme;
        const qsizetype start = at + separator.size();
        qsizetype end = start;
        while (end < text.size() && !endsAuthority(text[end])) ++end;
        // The user part runs to the authority's last "@", as address parsers read it.
        const qsizetype userEnd = text.lastIndexOf(u'@', end - 1);
        // The backward search can run past this address and find an "@" from earlier text, which
        // is not a user part.
        if (userEnd >= start) {
            qsizetype from = start;
            if (showsUserName(text.mid(scheme, at - scheme))) {
                const qsizetype colon = text.indexOf(u':', start);
                from = colon >= 0 && colon < userEnd ? colon + 1 : userEnd;
            }
            if (from < userEnd) {
                shown += QStringView(text).mid(copied, from - copied);
                shown += hidden;
                copied = userEnd;
            }
        }
        at = text.indexOf(separator, std::max(end, start));
    }
    // A replacement always moves this past the separator, so zero means nothing was hidden.
    if (copied == 0) return text;
    shown += QStringView(text).mid(copied);
    return shown;
}

}  // namespace lumvane::app
