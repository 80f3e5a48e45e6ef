#pragma once

// The app's secrets in the system keyring (the Secret Service, through QtKeychain): the GitHub
// token and the AI providers' keys, each an item named by a service and an account. There is
// no plaintext fallback: without a reachable keyring a read finds nothing and a save fails.
// Every call has a time limit: a keyring that never answers reads as none and fails saves.

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace lumvane::app {

class Keychain {
  public:
    // Fixed once items exist: they are found by their full service name.
    static constexpr const char* kServicePrefix = "dev.lumvane";

    // The GitHub token's item: service "<prefix>.lumvane.cuenta", account "github:<host>".
    static QString accountService();
    static QString githubAccount();
    // An AI provider's key: service "<prefix>.lumvane.ai", account the provider's text.
    static QString aiService();

    // How long one call may wait for the keyring.
    static constexpr std::chrono::milliseconds kTimeLimit{5000};

    // What the keyring said of an item: `answered` with its value, none when it holds no such
    // item (or bytes that are not UTF-8); not answered when there is no keyring, it failed, or it
    // gave no answer within the time limit.
    struct Answer {
        bool answered = false;
        std::optional<QString> value;
    };
    // Called once, on the main thread, when a call that ran out of time is answered after all.
    using LateAnswer = std::function<void(Answer)>;

    // The keyring's answer about the item; `late` gets the answer of a look-up that ran out of
    // time, should it come.
    static QCoro::Task<Answer> lookUp(QString account, QString service,
                                      std::chrono::milliseconds timeLimit = kTimeLimit,
                                      LateAnswer late = {});
    // The item's value, or none: no such item, no keyring, no answer within the time limit, or
    // bytes that are not UTF-8.
    static QCoro::Task<std::optional<QString>> read(
        QString account, QString service, std::chrono::milliseconds timeLimit = kTimeLimit);

    // Adds or replaces the item; the empty value removes it. Answers whether the keyring now
    // holds the value (or no longer holds the item); a failed write keeps the old value. A call
    // that runs out of time answers false, though the keyring may still carry it out later:
    // `late` is then called once it ends after all (with nothing to say: read the item again
    // to learn what the keyring holds).
    static QCoro::Task<bool> save(QString value, QString account, QString service,
                                  std::chrono::milliseconds timeLimit = kTimeLimit,
                                  std::function<void()> late = {});
};

// The GitHub web host whose account the app keeps and hands to the engine.
inline constexpr const char* kGitHubHost = "github.com";

}  // namespace lumvane::app
