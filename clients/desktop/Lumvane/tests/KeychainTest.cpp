// The keyring items on the real Secret Service. Each case runs in its own D-Bus session with
// an unlocked gnome-keyring (see the CMake registration), so every case starts with none.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <functional>

#include "Lumvane/Keychain.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"
#include "apptesting/SilentKeyring.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::Sandbox;

std::optional<QString> read(const QString& account, const QString& service) {
    return runTask(Keychain::read(account, service));
}

bool save(const QString& value, const QString& account, const QString& service) {
    return runTask(Keychain::save(value, account, service));
}

// Whether any file under `folder` holds `needle`.
bool foundOnDisk(const QString& folder, const QByteArray& needle) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
    }
    return false;
}

TEST(Keychain, ServicesAndAccountsAreFixed) {
    EXPECT_EQ(Keychain::accountService(), "dev.lumvane.lumvane.cuenta");
    EXPECT_EQ(Keychain::aiService(), "dev.lumvane.lumvane.ai");
    EXPECT_EQ(Keychain::githubAccount(), "github:github.com");
}

TEST(Keychain, StoresReplacesAndRemovesItems) {
    const QString ai = Keychain::aiService();
    EXPECT_EQ(read("openai", ai), std::nullopt) << "never saved";

    ASSERT_TRUE(save("sk-ñandú-€-clave", "openai", ai));
    EXPECT_EQ(read("openai", ai), std::optional<QString>("sk-ñandú-€-clave"));

    ASSERT_TRUE(save("sk-or-primera", "openrouter", ai));
    ASSERT_TRUE(save("sk-or-segunda", "openrouter", ai));
    EXPECT_EQ(read("openrouter", ai), std::optional<QString>("sk-or-segunda"));
    EXPECT_EQ(read("openai", ai), std::optional<QString>("sk-ñandú-€-clave")) << "independent";

    // The same account under the other service is another item.
    EXPECT_EQ(read("openai", Keychain::accountService()), std::nullopt);

    ASSERT_TRUE(save("", "openai", ai));
    EXPECT_EQ(read("openai", ai), std::nullopt);
    EXPECT_EQ(read("openrouter", ai), std::optional<QString>("sk-or-segunda"));
    // Removing what is not there is no failure.
    EXPECT_TRUE(save("", "openai", ai));
}

TEST(Keychain, WithoutASecretServiceNothingIsStoredAnywhere) {
    // A session bus that does not exist: no Secret Service can answer.
    Sandbox sandbox;
    sandbox.setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                           ("unix:path=" + sandbox.root() + "/no-bus").toUtf8());
    const QString account = Keychain::githubAccount();
    const QString service = Keychain::accountService();
    const QByteArray secret = "ghp_secreto-que-no-debe-quedar";

    EXPECT_FALSE(save(QString::fromUtf8(secret), account, service));
    EXPECT_EQ(read(account, service), std::nullopt);
    EXPECT_FALSE(foundOnDisk(sandbox.root(), secret));
    // The keyring session's own home (set by the launcher) holds nothing either.
    const QString keyringHome = qEnvironmentVariable("LUMVANE_KEYRING_HOME");
    ASSERT_FALSE(keyringHome.isEmpty()) << "run through the keyring launcher";
    EXPECT_FALSE(foundOnDisk(keyringHome, secret));
}

TEST(Keychain, AKeyringThatNeverAnswersFailsEachCallAtItsTimeLimit) {
    Sandbox sandbox;
    testing::SilentKeyring keyring(sandbox);
    ASSERT_TRUE(keyring.ready());
    const QString account = Keychain::githubAccount();
    const QString service = Keychain::accountService();
    // The service's own bus gives up on a call only after 25 s; each limit here is far below.
    const auto limit = 300ms;
    const struct {
        const char* what;
        std::function<bool()> fails;
    } calls[] = {
        {"read", [&] { return !runTask(Keychain::read(account, service, limit)); }},
        {"save", [&] { return !runTask(Keychain::save("ghp_x", account, service, limit)); }},
        {"remove", [&] { return !runTask(Keychain::save("", account, service, limit)); }},
        // Calls wait behind the ones that never ended; they too end at their limit.
        {"read again", [&] { return !runTask(Keychain::read(account, service, limit)); }},
    };
    for (const auto& call : calls) {
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(call.fails()) << call.what;
        EXPECT_LT(took.elapsed(), 10000) << call.what;
    }
}

}  // namespace
}  // namespace lumvane::app
