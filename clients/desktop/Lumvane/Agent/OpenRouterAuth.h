// Signing in to OpenRouter without a copied key: the browser opens the authorisation page with
// a PKCE challenge, a one-shot HTTP server on 127.0.0.1 receives the code, and the code and the
// verifier are exchanged for an API key.
//
// Everything runs on the thread's event loop: the server's sockets and timer, and the awaits of
// the sign-in.
#pragma once

#include "Lumvane/Agent/Result.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;
class QTcpSocket;

namespace lumvane::app {

// Why a sign-in ended without a key. A cancelled sign-in carries no message.
struct OpenRouterFailure {
    QString message;
    bool cancelled = false;

    static OpenRouterFailure failed(QString message) { return {std::move(message), false}; }
    static OpenRouterFailure cancellation() { return {QString(), true}; }
};

using OpenRouterCode = Result<QString, OpenRouterFailure>;

// The sign-in's two limits; tests give shorter ones.
struct OpenRouterLimits {
    std::chrono::milliseconds wait{std::chrono::seconds(300)};     // for the browser
    std::chrono::milliseconds exchange{std::chrono::seconds(60)};  // for the key exchange
};

namespace openrouter {

inline constexpr const char* kDefaultWeb = "https://openrouter.ai";
inline constexpr const char* kWebVariable = "LUMVANE_OPENROUTER_WEB";

// The provider's web address: LUMVANE_OPENROUTER_WEB when it is allowed, else the default.
QString webBase();

QByteArray randomBytes(int count);
// 32 random bytes in URL-safe base64 without padding: 43 characters.
QByteArray makeVerifier();
// The SHA-256 of the verifier, encoded the same way.
QByteArray challengeFor(const QByteArray& verifier);
QString callbackAddress(quint16 port);
QUrl authorizationAddress(const QString& web, const QString& callback, const QByteArray& challenge);

// The server's reply: status line, head and the small page (none without a title), CR LF
// endings, the length counted in UTF-8 bytes.
QByteArray httpReply(const QString& status, const std::optional<QString>& title);

}  // namespace openrouter

// The one-shot server that waits for the browser's return. It answers every connection with
// one reply until it is closed; the first outcome (a code, a refusal, the time limit, a
// cancellation) ends the wait, later ones change nothing.
class LoopbackServer : public QObject {
    Q_OBJECT

  public:
    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1 at a port the system chooses; the port, or the system's error.
    Result<quint16, OpenRouterFailure> start();
    // The code, or why there is none; ends at once when the outcome came first.
    QCoro::Task<OpenRouterCode> waitForCode(std::chrono::milliseconds timeout);
    // Ends the wait with a cancellation, from the event loop's next turn.
    void cancel();
    // Stops listening and closes every accepted connection, answered or not.
    void close();

    bool isListening() const { return server_.isListening(); }

  signals:
    void finished();

  private:
    void accept();
    void handle(QTcpSocket* socket, const QByteArray& data);
    void reply(QTcpSocket* socket, const QString& status, const std::optional<QString>& title);
    void finish(OpenRouterCode outcome);

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
    std::optional<OpenRouterCode> result_;
};

// One sign-in. The owner keeps a pointer to cancel it; the sign-in ends with the cancellation
// on the event loop's next turn, and its port is closed at once.
class OpenRouterAuth : public QObject {
    Q_OBJECT

  public:
    explicit OpenRouterAuth(QString web = openrouter::webBase(), OpenRouterLimits limits = {},
                            QObject* parent = nullptr);
    ~OpenRouterAuth() override;

    // Opens the authorisation page with `open`, waits for the code and exchanges it; the key.
    // `open` is held by reference: it outlives the sign-in.
    QCoro::Task<Result<QString, OpenRouterFailure>> connect(
        const std::function<void(const QUrl&)>& open);
    void cancel();

    // The server of the sign-in under way, none before and after it.
    LoopbackServer* server() const { return server_; }
    const QByteArray& verifier() const { return verifier_; }

  private:
    QCoro::Task<Result<QString, OpenRouterFailure>> exchange(const QString& code);

    QString web_;
    OpenRouterLimits limits_;
    QByteArray verifier_;
    QPointer<LoopbackServer> server_;
    QPointer<QNetworkReply> reply_;
    bool cancelled_ = false;
};

}  // namespace lumvane::app
