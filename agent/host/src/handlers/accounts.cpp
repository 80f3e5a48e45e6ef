// Methods: accounts.status, accounts.configure, accounts.githubDeviceStart,
// accounts.githubDeviceWait, accounts.verify
//
// The engine never keeps the account on disk: the app holds the token in its
// own secret store and hands it over after each start.
#include "base/text.h"
#include "core/base_url.h"
#include "core/defaults.h"
#include "handlers/dispatch.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

using lumvane::core::GithubAccount;

// "github.com": the public web host, whatever base the engine talks to.
Result<std::string> public_github_host() {
    // There are two layers to check: the result can fail, or it can succeed without a URL, which
    // gives an empty host here.
    auto parsed = lumvane::core::parse_url(lumvane::core::defaults::kGithubWeb);
    if (!parsed) return std::move(parsed).error();
    return *parsed ? (*parsed)->host : std::string();
}

// Only the login goes out, never the token; without an account "github" is null.
Result<json> status(const AgentPtr& agent, const json&, const std::string&) {
    auto account = agent->github_account();
    if (!account) return json{{"github", nullptr}};
    return json{{"github", {{"username", account->login}}}};
}

// Fields are checked in the order kind, host, username, token, and the first bad one decides the
// error. The host must match exactly, so with "github.com" expected, "GitHub.com" is refused with
// the same message as a wrong kind.
Result<GithubAccount> read_account(const json& entry, const std::string& host) {
    auto refuse = [&] {
        return Error::make(ErrorCode::InvalidParams,
                           lumvane::base::format("Solo se admiten cuentas de {}.", {host}));
    };
    auto kind = P::str(entry, "kind");
    if (!kind) return std::move(kind).error();
    if (*kind != "github") return refuse();
    auto given_host = P::str(entry, "host");
    if (!given_host) return std::move(given_host).error();
    if (*given_host != host) return refuse();
    auto username = P::str(entry, "username");
    if (!username) return std::move(username).error();
    auto token = P::str(entry, "token");
    if (!token) return std::move(token).error();
    return GithubAccount{std::move(*username), std::move(*token)};
}

Result<json> configure(const AgentPtr& agent, const json& params, const std::string&) {
    const json* accounts = P::member(params, "accounts");
    if (!accounts || !accounts->is_array()) return P::missing("accounts");
    // Stays empty for an empty array, which is how the app makes the engine forget the account.
    // With several valid entries the last wins: ana followed by otro stores otro.
    std::optional<GithubAccount> chosen;
    for (const auto& entry : *accounts) {
        // Asked for only when there is an account: forgetting one needs no library.
        auto host = public_github_host();
        if (!host) return std::move(host).error();
        auto account = read_account(entry, *host);
        if (!account) return std::move(account).error();
        chosen = std::move(*account);
    }
    // Reached only when every entry was valid, so a bad one leaves the previous account in place.
    agent->set_github_account(std::move(chosen));
    return ok();
}

Result<json> device_start(const AgentPtr& agent, const json&, const std::string&) {
    auto code = agent->github.device_start();
    if (!code) return std::move(code).error();
    // The answer is made before the code is moved into the slot; after the move *code no longer
    // holds it. A new start replaces any pending code.
    json answer = *code;
    agent->set_device_code(std::move(*code));
    return answer;
}

Result<json> device_wait(const AgentPtr& agent, const json&, const std::string& op_id) {
    // Works on a copy, so the slot is not locked during the wait and a new start meanwhile does
    // not change the code being waited for.
    auto code = agent->device_code();
    if (!code) {
        return Error::make(ErrorCode::InvalidParams, "Pide antes un código con «Conectar GitHub».");
    }
    auto token = agent->cancellable(op_id, [&](lumvane::core::CancelToken cancel) {
        return agent->github.wait_for_token(*code, cancel);
    });
    // A failed wait keeps the code, so a new wait may use it while it lasts.
    if (!token) return std::move(token).error();
    // Cleared as soon as a token is granted, since the code is then spent. If the user lookup
    // below fails, no account is stored and the sign-in has to start again.
    agent->set_device_code(std::nullopt);
    auto login = agent->github.user(*token);
    if (!login) return std::move(login).error();
    agent->set_github_account(GithubAccount{*login, *token});
    // The token is returned here, unlike in verify, because the app has not seen it yet and is the
    // one that stores it.
    return json{{"token", *token}, {"username", *login}};
}

// The login comes from GitHub's answer for the trimmed token, not from the caller. The current
// account is replaced only after that lookup succeeds.
Result<json> verify(const AgentPtr& agent, const json& params, const std::string&) {
    auto given = P::str(params, "token");
    if (!given) return std::move(given).error();
    std::string token(lumvane::base::trim(*given));
    auto login = agent->github.user(token);
    if (!login) return std::move(login).error();
    agent->set_github_account(GithubAccount{*login, std::move(token)});
    return json{{"username", *login}};
}

}  // namespace

void add_accounts_methods(MethodTable& table) {
    table["accounts.status"] = status;
    table["accounts.configure"] = configure;
    table["accounts.githubDeviceStart"] = device_start;
    // The wait is the one method here that hands its operation id to cancellable, so it alone is
    // registered with that kind.
    table["accounts.githubDeviceWait"] = Method(device_wait, Method::Kind::Cancellable);
    table["accounts.verify"] = verify;
}

}  // namespace lumvane::host::handlers
