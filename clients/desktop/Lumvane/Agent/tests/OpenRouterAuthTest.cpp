// The OpenRouter sign-in: its loopback server driven by a raw socket client, and whole sign-ins
// against a fake OpenRouter on 127.0.0.1 whose opener plays the browser.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <future>
#include <thread>

#include "Lumvane/Agent/OpenRouterAuth.h"
#include "Lumvane/Agent/SecureAddress.h"
#include "apptesting/EventLoop.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

// A refusal and a timeout both arrive as a failed code without the cancelled flag, so the tests
// tell them apart by these exact texts.
const QString kTimeoutText = "Se agotó el tiempo de espera de la autorización en OpenRouter.";
const QString kRefusedText = "OpenRouter no autorizó la conexión.";

// A connected raw socket to the port on 127.0.0.1, or -1 when refused.
int dial(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The socket API takes the port and the address in network byte order, hence htons here and
    // htonl below.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a port with no listener refuses at once, which is why the tests can use a result
    // of -1 as proof that the server has closed its port.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes.
std::string readToEnd(int fd) {
    std::string all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is the peer's close and a negative value an error. Both end the loop, and what was
        // read before is kept.
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// Sends the chunks (a pause between them) from another thread while this one runs the event
// loop; the whole reply.
std::string request(quint16 port, const std::vector<std::string>& chunks) {
    // The socket calls block, while the server answers from the event loop of the calling thread,
    // so the client needs a thread of its own. It works on copies of the port and the chunks.
    auto reply = std::async(std::launch::async, [port, chunks] {
        const int fd = dial(port);
        if (fd < 0) return std::string("refused");
        for (size_t i = 0; i < chunks.size(); ++i) {
            // The pause gives the server time to read the first chunk alone. Without it both
            // writes could arrive in one read, and the split request would look like a whole one.
            if (i > 0) std::this_thread::sleep_for(300ms);
            (void)::write(fd, chunks[i].data(), chunks[i].size());
        }
        // This returns only when the server closes the connection, so a reply that is sent but
        // left open would keep the client waiting.
        std::string all = readToEnd(fd);
        ::close(fd);
        return all;
    });
    // Asking with a zero timeout lets the event loop turn between checks. Calling get() straight
    // away would block this thread and the server could not answer.
    EXPECT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    return reply.get();
}

// The head includes the status line and the closing blank line, so a search for a header together
// with its line break also works for the last header.
struct Reply {
    std::string statusLine;
    std::string head;
    std::string body;
};

// For "A\r\n\r\nB" the blank line is found at 1, so the head is the first five characters and the
// body is "B". When no blank line came, the whole text is the head and the body stays empty.
Reply parse(const std::string& raw) {
    Reply reply;
    const size_t headEnd = raw.find("\r\n\r\n");
    reply.head = raw.substr(0, headEnd == std::string::npos ? raw.size() : headEnd + 4);
    reply.statusLine = raw.substr(0, raw.find("\r\n"));
    if (headEnd != std::string::npos) reply.body = raw.substr(headEnd + 4);
    return reply;
}

// The page is compared byte for byte, so a change to the server's markup or wording has to be made
// here too.
std::string pageWith(const std::string& title) {
    return "<!doctype html><meta charset=utf-8><title>Lumvane</title><body "
           "style=\"font:16px -apple-system;text-align:center;padding-top:80px;color:#333\"><h2>" +
           title + "</h2><p>Puedes cerrar esta pestaña y volver a Lumvane.</p>";
}

// The order of the headers counts, because whole replies are compared with this text. The length
// is size(), which counts UTF-8 bytes.
std::string fullReply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(OpenRouterPkce, VerifierAndChallengeAreUrlSafeAndMatch) {
    const QByteArray verifier = openrouter::makeVerifier();
    const QByteArray challenge = openrouter::challengeFor(verifier);
    for (const QByteArray& value : {verifier, challenge}) {
        // A SHA-256 digest has 256 bits; at six bits a character that makes 43 characters of
        // base64url without padding. The verifier is held to the same length and alphabet.
        EXPECT_EQ(value.size(), 43) << value.toStdString();
        EXPECT_FALSE(value.contains('+') || value.contains('/') || value.contains('='));
    }
    // A fixed verifier would pass the checks on length and alphabet, so two calls must also
    // differ.
    EXPECT_NE(openrouter::makeVerifier(), verifier);
    // The published S256 example.
    EXPECT_EQ(openrouter::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The callback's colons and slashes are percent-encoded so that it stays one query value,
    // while the "-" and "_" of the challenge pass through unchanged.
    EXPECT_EQ(openrouter::authorizationAddress("https://x.example",
                                               "http://127.0.0.1:4321/callback", "abc-_")
                  .toString(QUrl::FullyEncoded),
              "https://x.example/auth?callback_url=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback"
              "&code_challenge=abc-_&code_challenge_method=S256");
}

TEST(OpenRouterWeb, TheVariableIsTakenOnlyWhenSecureOrLocal) {
    const QString fallback = openrouter::kDefaultWeb;
    const struct {
        std::optional<QByteArray> value;
        QString base;
    } cases[] = {
        {std::nullopt, fallback},
        {QByteArray("https://x.example/"), "https://x.example"},
        {QByteArray("http://127.0.0.1:9/"), "http://127.0.0.1:9"},
        {QByteArray("http://example.org"), fallback},
        {QByteArray("file:///x"), fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serviceBase(openrouter::kWebVariable, c.value, fallback), c.base)
            << c.value.value_or("(unset)").toStdString();
    }
}

// One row: what the browser sends, what it gets, and how the wait ends.
struct ServerCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string status;
    // Without a title the reply must have an empty body.
    std::optional<std::string> title;
    // KeepsWaiting means that the request settled nothing, so the wait that follows has to run
    // into its time limit.
    enum class Outcome { KeepsWaiting, Code, Refused } outcome;
};

TEST(LoopbackServer, AnswersEveryRequestAndEndsTheWaitOnTheFirstOutcome) {
    const std::string connected = "Lumvane ya está conectado con OpenRouter";
    const std::string refused = "No se completó la conexión";
    using O = ServerCase::Outcome;
    // The request line must arrive in a single read: "GET /call" is answered by itself as an
    // unknown path, and the rest does not repair it. Only the first code counts, so "code=&code=K"
    // is a refusal although K follows. Requests answered with 404 leave the wait open, while a
    // callback without a code ends it.
    const ServerCase cases[] = {
        {"callback with a code",
         {"GET /callback?code=K HTTP/1.1\r\nHost: a\r\n\r\n"},
         "200 OK",
         connected,
         O::Code},
        {"several spaces",
         {"GET   /callback?code=K HTTP/1.1\r\n\r\n"},
         "200 OK",
         connected,
         O::Code},
        {"another path",
         {"GET /otra?code=K HTTP/1.1\r\n\r\n"},
         "404 Not Found",
         std::nullopt,
         O::KeepsWaiting},
        {"another method",
         {"POST /callback?code=K HTTP/1.1\r\n\r\n"},
         "404 Not Found",
         std::nullopt,
         O::KeepsWaiting},
        {"no target", {"GET\r\n\r\n"}, "404 Not Found", std::nullopt, O::KeepsWaiting},
        {"not UTF-8",
         {"GET /callback?code=K \xff\xfe\r\n\r\n"},
         "404 Not Found",
         std::nullopt,
         O::KeepsWaiting},
        {"request line split over two reads",
         {"GET /call", "back?code=K HTTP/1.1\r\n\r\n"},
         "404 Not Found",
         std::nullopt,
         O::KeepsWaiting},
        {"no code",
         {"GET /callback?error=access_denied HTTP/1.1\r\n\r\n"},
         "400 Bad Request",
         refused,
         O::Refused},
        {"first code empty",
         {"GET /callback?code=&code=K HTTP/1.1\r\n\r\n"},
         "400 Bad Request",
         refused,
         O::Refused},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh server, because the first outcome settles a server for good.
        LoopbackServer server;
        const auto port = server.start();
        ASSERT_TRUE(port.ok());
        const Reply reply = parse(request(port.value(), c.chunks));
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + c.status);
        // The expected length is that of the body really received. The line break in the pattern
        // keeps a length of 12 from matching a header that says 120.
        EXPECT_NE(reply.head.find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n"),
                  std::string::npos)
            << reply.head;
        EXPECT_EQ(reply.body, c.title ? pageWith(*c.title) : std::string());
        // The browser came back before the wait began: it ends at once with that outcome.
        const OpenRouterCode code =
            runTask(server.waitForCode(c.outcome == O::KeepsWaiting ? 300ms : 1h));
        // Where an outcome is expected the limit was one hour, so a prompt end can only come from
        // the stored outcome. The 300 ms limit was for the requests that must time out.
        switch (c.outcome) {
            case O::Code:
                ASSERT_TRUE(code.ok());
                EXPECT_EQ(code.value(), "K");
                break;
            case O::Refused:
                ASSERT_FALSE(code.ok());
                EXPECT_EQ(code.error().message, kRefusedText);
                break;
            case O::KeepsWaiting:
                ASSERT_FALSE(code.ok());
                EXPECT_EQ(code.error().message, kTimeoutText);
                break;
        }
    }
}

// The outcome is kept until someone waits for it, and it is the first one that is kept: K is
// returned although L came later.
TEST(LoopbackServer, TheReplyCountsBytesAndLaterCallbacksChangeNothing) {
    LoopbackServer server;
    const auto port = server.start();
    ASSERT_TRUE(port.ok());
    const std::string first = request(port.value(), {"GET   /callback?code=K HTTP/1.1\r\n\r\n"});
    const std::string page = pageWith("Lumvane ya está conectado con OpenRouter");
    // The whole reply is compared here, so the status, the headers and their order are fixed along
    // with the page.
    EXPECT_EQ(first, fullReply("200 OK", page));
    // Accented letters: more bytes than characters.
    EXPECT_GT(page.size(), static_cast<size_t>(QString::fromStdString(page).size()));
    // The second browser request gets the same success page although its code is dropped.
    const std::string second = request(port.value(), {"GET /callback?code=L HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(second, first);
    const OpenRouterCode code = runTask(server.waitForCode(1h));
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code.value(), "K");
}

// The server pointer and the out reference are used after the suspension, so both must live until
// the code arrives. The result is stored before the server is closed.
QCoro::Task<void> waitThenClose(LoopbackServer* server, std::optional<OpenRouterCode>& out) {
    out = co_await server->waitForCode(1h);
    // As a sign-in does the moment its outcome is known.
    server->close();
    server->deleteLater();
}

TEST(LoopbackServer, TheReplyReachesTheBrowserWhenTheOutcomeEndsTheSignInAtOnce) {
    // The server is allocated with new because the coroutine ends it with deleteLater; an object
    // on the stack would be destroyed twice.
    auto* server = new LoopbackServer;
    const auto port = server->start();
    ASSERT_TRUE(port.ok());
    std::optional<OpenRouterCode> code;
    // A QCoro task starts running when it is called, so the wait is already pending when the
    // request below arrives. This is the opposite order to the tests above, where the outcome came
    // before the wait.
    auto waiting = waitThenClose(server, code);
    const std::string reply = request(port.value(), {"GET /callback?code=K HTTP/1.1\r\n\r\n"});
    // close() runs as soon as the code is known, and the page must still arrive complete.
    EXPECT_EQ(reply, fullReply("200 OK", pageWith("Lumvane ya está conectado con OpenRouter")));
    ASSERT_TRUE(code && code->ok());
    EXPECT_EQ(code->value(), "K");
    EXPECT_EQ(dial(port.value()), -1);
}

// A fake OpenRouter with its scenario, and an opener that plays the browser: it fetches the
// page and follows the redirect to the callback.
class OpenRouterSignIn : public ::testing::Test {
  protected:
    // Starts a fake that plays the given scenario. The path of its log and its base address are
    // kept for logged() and for the sign-in under test, so a test calls this before it uses web_.
    void startFake(const QJsonObject& scenario) {
        const std::string path = dir_.path() / "scenario.json";
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(scenario).toJson());
        // The scenario has to be complete on disk before the fake is started with its path.
        file.close();
        log_ = dir_.path() / "log.jsonl";
        fake_.emplace(LUMVANE_FAKE_OPENROUTER, std::vector<std::string>{path, log_});
        web_ = QString::fromStdString(fake_->base_url());
    }

    // Returns the requests the fake logged for one path, in log order. The lines are written out
    // as text and parsed again to turn them into Qt's JSON type.
    std::vector<QJsonObject> logged(const QString& path) const {
        std::vector<QJsonObject> entries;
        for (const auto& line : lumvane::testing::read_json_lines(log_)) {
            const QJsonObject entry =
                QJsonDocument::fromJson(QByteArray::fromStdString(line.dump())).object();
            if (entry.value("path").toString() == path) entries.push_back(entry);
        }
        return entries;
    }

    // The browser: fetches the address, following redirects.
    std::function<void(const QUrl&)> browser() {
        // The opener holds this, so it must not outlive the fixture. It returns right after
        // starting the request, and the event loop then carries the redirect to the sign-in's own
        // server.
        return [this](const QUrl& address) {
            opened_.append(address);
            // The callback is percent-encoded inside the query. Without full decoding QUrl would
            // not see a scheme and host, and there would be no port to read.
            port_ =
                QUrl(QUrlQuery(address).queryItemValue("callback_url", QUrl::FullyDecoded)).port();
            // A proxy set on the machine must not catch the requests to 127.0.0.1.
            network_.setProxy(QNetworkProxy::NoProxy);
            QNetworkReply* reply = network_.get(QNetworkRequest(address));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
    }

    // Declared before fake_, so it is destroyed after it: the fake is gone before its scenario and
    // log are removed.
    lumvane::testing::TempDir dir_;
    std::string log_;
    std::optional<lumvane::testing::FakeService> fake_;
    QString web_;
    QNetworkAccessManager network_;
    QList<QUrl> opened_;
    // Holds the callback port of the latest address opened, or -1 before the first one.
    int port_ = -1;
};

TEST_F(OpenRouterSignIn, ExchangesTheCodeWithTheVerifierAndClosesThePort) {
    startFake(QJsonObject{{"code", "K"}});
    OpenRouterAuth auth(web_);
    // A connection that never sends a byte is closed too when the sign-in ends.
    int idle = -1;
    auto open = browser();
    const auto key = runTask(auth.connect([&](const QUrl& address) {
        const int port =
            QUrl(QUrlQuery(address).queryItemValue("callback_url", QUrl::FullyDecoded)).port();
        // The system accepts the connection into the listener's queue, so this blocking call
        // returns even though the event loop stands still while the opener runs. It is made before
        // the page is opened, while the server is surely still listening.
        idle = dial(static_cast<quint16>(port));
        open(address);
    }));
    ASSERT_TRUE(key.ok()) << key.error().message.toStdString();
    EXPECT_EQ(key.value(), "sk-or-v1-prueba");

    // The address must be opened exactly once per sign-in.
    ASSERT_EQ(opened_.size(), 1);
    const QUrlQuery query(opened_[0]);
    const QUrl callback(query.queryItemValue("callback_url", QUrl::FullyDecoded));
    // Building the text again from the parsed port fixes the scheme, the host and the path while
    // leaving the port free.
    EXPECT_EQ(callback.toString(), QString("http://127.0.0.1:%1/callback").arg(callback.port()));
    // The challenge in the address and the verifier in the exchange below must belong together, or
    // the service could not match the two steps.
    EXPECT_EQ(query.queryItemValue("code_challenge").toLatin1(),
              openrouter::challengeFor(auth.verifier()));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_TRUE(opened_[0].toString().startsWith(web_ + "/auth?callback_url=http%3A%2F%2F"));

    const auto exchanges = logged("/api/v1/auth/keys");
    // A code is exchanged once: a repeated request would show up here as a second entry.
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].value("body").toObject(),
              (QJsonObject{{"code", "K"},
                           {"code_verifier", QString::fromLatin1(auth.verifier())},
                           {"code_challenge_method", "S256"}}));
    EXPECT_EQ(exchanges[0].value("contentType").toString(), "application/json");

    // Afterwards the port refuses connections, and the idle one was closed.
    EXPECT_EQ(dial(static_cast<quint16>(callback.port())), -1);
    // Without a real idle connection the check on its closing would prove nothing.
    ASSERT_GE(idle, 0);
    // Reading blocks for as long as the connection is open, so it runs on another thread while
    // this one keeps the event loop turning. An empty result means that the server closed without
    // sending a byte.
    auto closed = std::async(std::launch::async, [idle] { return readToEnd(idle); });
    ASSERT_TRUE(waitUntil([&] { return closed.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(closed.get(), "");
    ::close(idle);
}

TEST_F(OpenRouterSignIn, FailuresCarryTheirMessages) {
    // The first case ends at the callback, the others during the exchange for the key. A status of
    // 200 without a usable key gives the general text, while a message from the service is placed
    // after the same prefix.
    const struct {
        const char* name;
        QJsonObject scenario;
        QString message;
    } cases[] = {
        {"refused in the browser", {{"code", QJsonValue::Null}}, kRefusedText},
        {"empty key",
         {{"keys", QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{{"key", ""}}}}}}},
         "OpenRouter no entregó la clave: respuesta inesperada"},
        {"not JSON",
         {{"keys", QJsonArray{QJsonObject{{"status", 200}, {"raw", "<html>"}}}}},
         "OpenRouter no entregó la clave: respuesta inesperada"},
        {"provider's message",
         {{"keys",
           QJsonArray{QJsonObject{
               {"status", 403},
               {"json", QJsonObject{{"error", QJsonObject{{"message", "Código caducado"}}}}}}}}},
         "OpenRouter no entregó la clave: Código caducado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the previous fake before its scenario file is overwritten.
        fake_.reset();
        startFake(c.scenario);
        OpenRouterAuth auth(web_);
        const auto key = runTask(auth.connect(browser()));
        ASSERT_FALSE(key.ok());
        // The cancelled flag tells a stop the caller asked for from failures like these, which
        // have a text to show.
        EXPECT_FALSE(key.error().cancelled);
        EXPECT_EQ(key.error().message, c.message);
        EXPECT_EQ(dial(static_cast<quint16>(port_)), -1);
    }
}

TEST_F(OpenRouterSignIn, TheTimeLimitAndACancellationEndTheWait) {
    startFake(QJsonObject{});
    quint16 port = 0;
    // This opener plays a user who never finishes: it notes the port and opens nothing, so no
    // callback comes.
    auto remember = [&port](const QUrl& address) {
        port = static_cast<quint16>(
            QUrl(QUrlQuery(address).queryItemValue("callback_url", QUrl::FullyDecoded)).port());
    };
    {
        // The one-second limit is for the wait on the browser. No code comes, so that is the limit
        // reached here.
        OpenRouterAuth auth(web_, OpenRouterLimits{1s, 60s});
        const auto key = runTask(auth.connect(remember));
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error().message, kTimeoutText);
        EXPECT_EQ(dial(port), -1);
    }
    {
        OpenRouterAuth auth(web_);
        // The timer fires inside runTask's event loop, while connect is waiting. Having auth as
        // its context object means it cannot fire after auth is destroyed.
        QTimer::singleShot(50ms, &auth, [&auth] { auth.cancel(); });
        const auto key = runTask(auth.connect(remember));
        ASSERT_FALSE(key.ok());
        EXPECT_TRUE(key.error().cancelled);
        // A cancellation carries no text, since the caller asked for it.
        EXPECT_EQ(key.error().message, "");
        EXPECT_EQ(dial(port), -1);
    }
    // Neither ending produced a code, so no key may have been requested.
    EXPECT_TRUE(logged("/api/v1/auth/keys").empty());
}

}  // namespace
}  // namespace lumvane::app
