/*
 * Gets an API key from OpenRouter through the user's browser. connect() makes a verifier, listens
 * on a local port, hands the authorisation address to the caller's function and suspends until the
 * loopback server has an outcome; exchange() then trades the code and the verifier for the key.
 * Outcomes from the sockets, the timer and cancel() meet in finish(), which keeps the first.
 * Either object can be deleted while a coroutine is suspended, so a QPointer is tested after an
 * await, before members are read.
 */
#include "Lumvane/Agent/OpenRouterAuth.h"

#include "Lumvane/Agent/SecureAddress.h"

#include <qcoro/qcorosignal.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace lumvane::app {
namespace {

// One read per connection, and never a request body.
constexpr qint64 kMaxRequest = 16384;
// Dynamic property that reply() sets on a socket and close() reads, to tell a reply under way from
// an idle connection.
constexpr const char* kAnswered = "lumvaneAnswered";

const QString kConnectedTitle = QStringLiteral("Lumvane ya está conectado con OpenRouter");
const QString kRefusedTitle = QStringLiteral("No se completó la conexión");

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

namespace openrouter {

QString webBase() {
    // The optional keeps "unset" apart from "set but empty", which qgetenv() alone would report
    // alike.
    std::optional<QByteArray> value;
    if (qEnvironmentVariableIsSet(kWebVariable)) value = qgetenv(kWebVariable);
    return serviceBase(kWebVariable, value, QString::fromLatin1(kDefaultWeb));
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

QByteArray makeVerifier() {
    return base64Url(randomBytes(32));
}

// Hashes the verifier's encoded text, not its 32 raw bytes, because that text is what exchange()
// sends for the comparison.
QByteArray challengeFor(const QByteArray& verifier) {
    return base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

QString callbackAddress(quint16 port) {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) +
           QStringLiteral("/callback");
}

QUrl authorizationAddress(const QString& web, const QString& callback,
                          const QByteArray& challenge) {
    const QByteArray text = web.toUtf8() +
                            "/auth?callback_url=" + QUrl::toPercentEncoding(callback) +
                            "&code_challenge=" + challenge + "&code_challenge_method=S256";
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QByteArray httpReply(const QString& status, const std::optional<QString>& title) {
    QByteArray body;
    if (title) {
        body = QStringLiteral(
                   "<!doctype html><meta charset=utf-8><title>Lumvane</title><body "
                   "style=\"font:16px "
                   "-apple-system;text-align:center;padding-top:80px;color:#333\"><h2>%1</h2>"
                   "<p>Puedes cerrar esta pestaña y volver a Lumvane.</p>")
                   .arg(*title)
                   .toUtf8();
    }
    QByteArray head = "HTTP/1.1 " + status.toUtf8() + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head + body;
}

}  // namespace openrouter

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent) {
    QObject::connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

// Must run before QObject's destructor, which would delete answered sockets that are still
// children and cut off their replies.
LoopbackServer::~LoopbackServer() {
    close();
}

Result<quint16, OpenRouterFailure> LoopbackServer::start() {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        return OpenRouterFailure::failed(server_.errorString());
    return server_.serverPort();
}

void LoopbackServer::accept() {
    // One newConnection signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        sockets_.append(socket);
        // The first data decides: a request line split over two reads is not a callback.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Disconnected before handling, so that later data on the same socket cannot produce a
            // second reply.
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            handle(socket, socket->read(kMaxRequest));
        });
        // Tied to the socket itself, so one that close() has released from the server still frees
        // itself.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came before the connection above raised its signal unheard, so it is raised
        // again here.
        if (socket->bytesAvailable() > 0) emit socket->readyRead();
    }
}

void LoopbackServer::handle(QTcpSocket* socket, const QByteArray& data) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError() means something only after it.
    // Text that is not UTF-8 becomes empty and ends as a 404.
    QString text = decode(data);
    if (decode.hasError()) text.clear();
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"));
    const QString line = end < 0 ? text : text.left(end);
    const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    const QString notFound = QStringLiteral("404 Not Found");
    // A 404 leaves the wait open: the browser may ask for other things, such as an icon, before or
    // after the callback.
    if (pieces.size() < 2 || pieces[0] != QStringLiteral("GET")) {
        reply(socket, notFound, std::nullopt);
        return;
    }
    // The request target is only a path, so a host is put before it to parse it: "GET
    // /callback?code=abc HTTP/1.1" gives the path "/callback" and the code "abc".
    const QUrl url(QStringLiteral("http://127.0.0.1") + pieces[1], QUrl::StrictMode);
    if (!url.isValid() || url.path() != QStringLiteral("/callback")) {
        reply(socket, notFound, std::nullopt);
        return;
    }
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != QStringLiteral("code")) continue;
        // The first "code" decides. An empty one counts as a refusal, just like a callback without
        // any.
        if (value.isEmpty()) break;
        // Replies before finish(), whose signal lets the sign-in go on to close(): a socket not
        // yet marked as answered would be aborted there.
        reply(socket, QStringLiteral("200 OK"), kConnectedTitle);
        finish(value);
        return;
    }
    reply(socket, QStringLiteral("400 Bad Request"), kRefusedTitle);
    finish(OpenRouterFailure::failed(QStringLiteral("OpenRouter no autorizó la conexión.")));
}

void LoopbackServer::reply(QTcpSocket* socket, const QString& status,
                           const std::optional<QString>& title) {
    socket->setProperty(kAnswered, true);
    socket->write(openrouter::httpReply(status, title));
    socket->flush();
    // Closes once everything is written.
    socket->disconnectFromHost();
}

void LoopbackServer::finish(OpenRouterCode outcome) {
    if (result_) return;
    // Stored before the signal, because waitForCode() reads result_ as soon as it resumes.
    result_ = std::move(outcome);
    emit finished();
}

QCoro::Task<OpenRouterCode> LoopbackServer::waitForCode(std::chrono::milliseconds timeout) {
    if (!result_) {
        const QPointer<LoopbackServer> self(this);
        // The timer is not stopped when a code arrives; its late call finds result_ set and does
        // nothing. With this as context, it cannot fire on a deleted server.
        QTimer::singleShot(timeout, this, [this] {
            finish(OpenRouterFailure::failed(
                QStringLiteral("Se agotó el tiempo de espera de la autorización en OpenRouter.")));
        });
        co_await qCoro(this, &LoopbackServer::finished);
        if (!self) co_return OpenRouterFailure::cancellation();
    }
    co_return *result_;
}

void LoopbackServer::cancel() {
    // Deferred so that the waiting sign-in does not resume inside the caller's own cancel().
    QTimer::singleShot(0, this, [this] { finish(OpenRouterFailure::cancellation()); });
}

// Can run several times for one server, from cancel(), connect() and the destructor; the emptied
// list leaves later calls no sockets to treat.
void LoopbackServer::close() {
    server_.close();
    for (const QPointer<QTcpSocket>& socket : sockets_) {
        if (!socket) continue;
        if (socket->property(kAnswered).toBool() &&
            socket->state() != QAbstractSocket::UnconnectedState) {
            // Its reply may still be on its way: it closes by itself once written, and outlives
            // the server until then.
            socket->setParent(nullptr);
            continue;
        }
        socket->abort();
        socket->deleteLater();
    }
    sockets_.clear();
}

OpenRouterAuth::OpenRouterAuth(QString web, OpenRouterLimits limits, QObject* parent)
    : QObject(parent), web_(std::move(web)), limits_(limits) {}

OpenRouterAuth::~OpenRouterAuth() = default;

// The flag is set first and is not reset, so connect() reports a cancellation even when a code or
// a key had already arrived.
void OpenRouterAuth::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (server_) {
        server_->close();
        server_->cancel();
    }
    if (reply_) {
        // The reply may be deleted before the next turn, so the timer holds a guarded pointer
        // rather than reading reply_ then.
        QPointer<QNetworkReply> reply = reply_;
        QTimer::singleShot(0, this, [reply] {
            if (reply) reply->abort();
        });
    }
}

QCoro::Task<Result<QString, OpenRouterFailure>> OpenRouterAuth::connect(
    const std::function<void(const QUrl&)>& open) {
    const QPointer<OpenRouterAuth> self(this);
    verifier_ = openrouter::makeVerifier();
    const QByteArray challenge = openrouter::challengeFor(verifier_);
    auto* server = new LoopbackServer(this);
    server_ = server;
    const auto port = server->start();
    if (!port) {
        delete server;
        co_return port.error();
    }
    // Catches a cancel() made before connect(), so the browser is not opened for it.
    if (cancelled_) {
        delete server;
        co_return OpenRouterFailure::cancellation();
    }
    open(openrouter::authorizationAddress(web_, openrouter::callbackAddress(port.value()),
                                          challenge));
    const OpenRouterCode code = co_await server->waitForCode(limits_.wait);
    // The server is a child of the sign-in and is gone with it, so this test comes before server
    // is used.
    if (!self) co_return OpenRouterFailure::cancellation();
    // The port closes before the exchange: its outcome is known.
    server->close();
    server->deleteLater();
    server_ = nullptr;
    if (cancelled_) co_return OpenRouterFailure::cancellation();
    if (!code) co_return code.error();
    // A named local in this suspended frame: exchange() takes the code by reference and runs
    // across an await.
    const QString received = code.value();
    auto key = co_await exchange(received);
    if (!self || cancelled_) co_return OpenRouterFailure::cancellation();
    co_return key;
}

QCoro::Task<Result<QString, OpenRouterFailure>> OpenRouterAuth::exchange(const QString& code) {
    const QPointer<OpenRouterAuth> self(this);
    // Owned by the sign-in, not by this frame: the frame ends inside the reply's own signal.
    auto* network = new QNetworkAccessManager(this);
    const QUrl address(web_ + QStringLiteral("/api/v1/auth/keys"));
    // A loopback address means this machine, which a configured proxy might not reach.
    if (isLoopbackHost(address.host())) network->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Limits the time without any bytes moving, not the whole exchange; the default of 60 s is
    // passed as 60000 ms.
    request.setTransferTimeout(static_cast<int>(limits_.exchange.count()));
    const QJsonObject body{{QStringLiteral("code"), code},
                           {QStringLiteral("code_verifier"), QString::fromLatin1(verifier_)},
                           {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    QNetworkReply* reply =
        network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    reply_ = reply;
    // A reply that has already finished will not signal again, and awaiting it would hang.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    if (!self) co_return OpenRouterFailure::cancellation();
    reply_ = nullptr;
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read to the end.
    reply->deleteLater();
    network->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP answer at all: the transport's own failure.
    if (!status.isValid()) co_return OpenRouterFailure::failed(reply->errorString());
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue key = object.value(QStringLiteral("key"));
    // A 200 without a non-empty text "key" is still a failure.
    if (status.toInt() == 200 && key.isString() && !key.toString().isEmpty())
        co_return key.toString();
    // Missing levels give empty values rather than errors: {"error":{"message":"expired"}} ends
    // the text with "expired", while a body that is not JSON ends it with the fallback.
    const QJsonValue message =
        object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    co_return OpenRouterFailure::failed(
        QStringLiteral("OpenRouter no entregó la clave: ") +
        (message.isString() ? message.toString() : QStringLiteral("respuesta inesperada")));
}

}  // namespace lumvane::app
