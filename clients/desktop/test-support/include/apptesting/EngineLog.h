#pragma once

// What the recording engine wrapper saw, read back from its log.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/Json.h"

namespace lumvane::app::testing {

// The steady clock in milliseconds, the same clock in every process of the machine.
qint64 monotonicMs();

struct LoggedMessage {
    qint64 atMs = 0;  // monotonic: compare with monotonicMs()
    bool toEngine = false;
    Json message;  // one JSON-RPC line, parsed

    QString method() const;
    QString id() const;
    const Json& params() const;
};

class EngineLog {
  public:
    static EngineLog read(const QString& path);

    const QList<LoggedMessage>& messages() const { return messages_; }
    // Requests the app sent, in order; only those of `method` when one is given.
    QList<LoggedMessage> requests(const std::optional<QString>& method = std::nullopt) const;
    // The methods of the requests, in order.
    QStringList methods() const;
    // The engine's answer to the request with that id.
    std::optional<Json> answerTo(const QString& id) const;
    // The arguments each engine start was given, and the engines' process ids.
    const QList<QStringList>& engineArguments() const { return engineArguments_; }
    const QList<qint64>& enginePids() const { return enginePids_; }

  private:
    QList<LoggedMessage> messages_;
    QList<QStringList> engineArguments_;
    QList<qint64> enginePids_;
};

}  // namespace lumvane::app::testing
