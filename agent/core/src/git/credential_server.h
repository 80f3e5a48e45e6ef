#pragma once
// The account's answer to git's credential requests during one run, served
// by the engine on a Unix socket in the run's private folder, so the token
// never leaves the engine's memory for a file. git reaches it through its own
// "credential-cache" helper pointed at that socket, which speaks the cache's
// protocol: "action=get" and the credential's attributes, answered with
// "username=" and "password=" lines. Only a "get" for https on GitHub's public
// host, from a process of the engine's own user, gets them; anything else
// gets nothing. The socket stops answering when the object goes.

#include <filesystem>
#include <memory>

#include "base/thread.h"
#include "base/unique_fd.h"
#include "core/error.h"
#include "core/github_account.h"

namespace lumvane::core {

class CredentialServer {
  public:
    // Listens at `socket` (which must not exist) and answers on a thread of
    // its own until destroyed.
    static Result<std::unique_ptr<CredentialServer>> start(const std::filesystem::path& socket,
                                                           GithubAccount account);
    ~CredentialServer();
    CredentialServer(const CredentialServer&) = delete;
    CredentialServer& operator=(const CredentialServer&) = delete;

  private:
    CredentialServer(GithubAccount account, lumvane::base::UniqueFd listener,
                     lumvane::base::UniqueFd wake)
        : account_(std::move(account)), listener_(std::move(listener)), wake_(std::move(wake)) {}
    void serve();
    void answer(int connection);

    GithubAccount account_;
    lumvane::base::UniqueFd listener_;
    // Readable once the server must stop.
    lumvane::base::UniqueFd wake_;
    lumvane::base::Thread thread_;
};

}  // namespace lumvane::core
