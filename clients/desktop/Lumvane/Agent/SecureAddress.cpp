/*
 * Decides by text alone, without a name lookup, whether an address is https or stays on this
 * machine. `serviceBase` passes an environment value through `isSecureOrLoopback`, which asks
 * `isLoopbackHost` only for plain http.
 */
#include "Lumvane/Agent/SecureAddress.h"

#include <QHostAddress>
#include <QStringDecoder>

#include <cstdio>

namespace lumvane::app {

bool isLoopbackHost(const QString& host) {
    QString name = host.toLower();
    if (name == QStringLiteral("localhost")) return true;
    // "[::1]" becomes "::1"; the size check keeps `front()` off an empty name.
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        name = name.mid(1, name.size() - 2);
    // A name that is not an address literal gives a null address and is refused.
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool isSecureOrLoopback(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return true;
    return scheme == QStringLiteral("http") && isLoopbackHost(url.host());
}

QString serviceBase(const char* variable, const std::optional<QByteArray>& value,
                    const QString& fallback) {
    if (!value) return fallback;
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of keeping it for a
    // next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(*value);
    if (!decode.hasError() && isSecureOrLoopback(QUrl(text, QUrl::StrictMode))) {
        while (text.endsWith(u'/')) text.chop(1);
        return text;
    }
    std::fprintf(stderr, "lumvane: %s ignored: only https, or http to this machine\n", variable);
    return fallback;
}

}  // namespace lumvane::app
