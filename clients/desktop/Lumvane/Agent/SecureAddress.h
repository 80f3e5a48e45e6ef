// Which addresses the app may send the user or its own requests to: https anywhere, plain http
// only to this machine.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumvane::app {

// localhost, 127.0.0.0/8 or ::1 (with or without brackets).
bool isLoopbackHost(const QString& host);
// https with a host, or http to this machine.
bool isSecureOrLoopback(const QUrl& url);

// A service's base address given by an environment variable: the value without trailing "/"
// when it is https, or http to this machine; otherwise `fallback`, and one line on stderr
// names the ignored variable. An unset variable gives `fallback` quietly.
QString serviceBase(const char* variable, const std::optional<QByteArray>& value,
                    const QString& fallback);

}  // namespace lumvane::app
