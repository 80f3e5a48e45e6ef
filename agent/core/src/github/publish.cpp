// Publishing: the blockers, then create on GitHub, add "origin", push.
#include "core/github/publish.h"

#include "base/text.h"
#include "core/git/remote.h"
#include "core/redact.h"

namespace lumvane::core {

using lumvane::base::format;
using lumvane::base::json;

namespace {

// These strings are the JSON form of the blockers, so renaming one changes what readers of the
// "blocker" member receive. Text for the user comes from blocker_message() instead.
const char* blocker_name(PublishBlocker b) {
    switch (b) {
        case PublishBlocker::HasRemote:
            return "hasRemote";
        case PublishBlocker::NoCommits:
            return "noCommits";
        case PublishBlocker::Detached:
            return "detached";
        case PublishBlocker::NoAccount:
            return "noAccount";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that
    // checks switches can point out a new enumerator left unhandled here.
    return "";
}

}  // namespace

void to_json(json& j, PublishBlocker b) {
    j = blocker_name(b);
}

std::string blocker_message(PublishBlocker b) {
    switch (b) {
        case PublishBlocker::HasRemote:
            return "Este repositorio ya tiene un remoto.";
        case PublishBlocker::NoCommits:
            return "Haz el primer commit para poder publicar.";
        case PublishBlocker::Detached:
            return "Cambia a una rama para publicar.";
        case PublishBlocker::NoAccount:
            return "Conecta tu cuenta de GitHub para publicar.";
    }
    return {};
}

void to_json(json& j, const PublishInfo& info) {
    // The four keys are written in every case, with null for an absent optional. Both arms of each
    // conditional are wrapped in json because they need a common type; for the blocker that
    // wrapping goes through the to_json() overload above.
    j = json{{"blocker", info.blocker ? json(*info.blocker) : json(nullptr)},
             {"message", info.message ? json(*info.message) : json(nullptr)},
             {"suggestedName", info.suggested_name},
             {"username", info.username ? json(*info.username) : json(nullptr)}};
}

namespace publish {

namespace {

// The order of the tests decides which blocker is shown when several apply: a repository with no
// remote, no commits and no account reports NoCommits. The account comes last, so NoAccount means
// that nothing in the repository itself stands in the way.
std::optional<PublishBlocker> first_blocker(const Repo& repo, bool has_remote,
                                            const std::optional<GithubAccount>& account) {
    if (has_remote) return PublishBlocker::HasRemote;
    if (!repo.head()) return PublishBlocker::NoCommits;
    if (!repo.current_branch()) return PublishBlocker::Detached;
    if (!account) return PublishBlocker::NoAccount;
    return std::nullopt;
}

// A failure after GitHub made the repository: what is done and what is left.
// The token never reaches the user's screen, even if some tool echoed it.
Error partial(const Error& failed, std::string message, const std::string& token,
              bool keep_detail) {
    // Redaction runs over the finished sentence, so a token inside the failed step's own message
    // is covered too. The error code of that step is kept.
    Error e = Error::make(failed.code, redact(message, token));
    if (keep_detail && failed.detail) e.detail = redact(*failed.detail, token);
    return e;
}

}  // namespace

// A blocker is part of a successful result; an error comes back only if the remotes cannot be
// listed. The user name and suggested name are filled in even when something blocks publishing.
// Any remote counts as HasRemote, whatever its name.
Result<PublishInfo> info(const Repo& repo, const std::optional<GithubAccount>& account) {
    auto remotes = remote::list(repo);
    if (!remotes) return std::move(remotes).error();
    PublishInfo out;
    out.blocker = first_blocker(repo, !remotes->empty(), account);
    if (out.blocker) out.message = blocker_message(*out.blocker);
    if (account) out.username = account->login;
    out.suggested_name = suggested_name(repo.name());
    return out;
}

Result<CreatedRepo> publish(const GitHub& github, const Repo& repo,
                            const std::optional<GithubAccount>& account, const std::string& name,
                            const std::string& description, bool is_private,
                            const CancelToken& cancel, const ProgressFn& progress) {
    // The state is worked out afresh here, so publishing does not rely on an earlier info() result
    // that the repository may have outgrown.
    auto state = info(repo, account);
    if (!state) return std::move(state).error();
    // The first blocker decides the refusal, so a repository that cannot be
    // published anyway is not answered with a call to connect an account.
    if (state->blocker && state->blocker != PublishBlocker::NoAccount) {
        return Error::make(ErrorCode::InvalidParams, *state->message);
    }
    // NoAccount was let through above to get AuthFailed instead of InvalidParams. Past this point
    // account holds a value, which the uses of account->token below depend on.
    if (!account) {
        return Error::make(ErrorCode::AuthFailed, blocker_message(PublishBlocker::NoAccount));
    }
    LV_TRY(github::validate_repo_name(name));
    auto report = [&](const char* line) {
        if (progress) progress(line);
    };

    report("Creando el repo en GitHub: 0%");
    // The dividing line of the method: failures up to here return as they are, while later ones
    // must tell the user that the repository already exists on GitHub.
    auto created = github.create_repo(account->token, name, description, is_private);
    if (!created) return std::move(created).error();

    report("Añadiendo origin: 50%");
    // The remote has to be added before the push, which refers to it by the name "origin". If
    // adding fails, the message carries the clone address so that the user can add it by hand; the
    // step's detail is left out.
    if (auto added = remote::add(repo, "origin", created->clone_url); !added) {
        const Error& failed = added.error();
        return partial(failed,
                       format("El repo se creó en GitHub, pero no se pudo añadir como remoto: {} "
                              "Añádelo con «Añadir remoto…» ({}).",
                              {failed.message, created->clone_url}),
                       account->token, /*keep_detail=*/false);
    }
    // Checked once origin is in place, so a cancel at this point leaves a state that an ordinary
    // push can complete. Nothing is undone on GitHub or in the repository.
    if (cancel.is_cancelled()) {
        return Error::make(ErrorCode::Cancelled,
                           "Publicación cancelada: el repo ya está en GitHub como origin. Pulsa "
                           "«Push» para subir la rama.");
    }
    // Cancel and progress are passed on, so the push reports its own progress after the 50% line.
    // On failure the detail is kept, redacted, and origin stays for another try.
    if (auto pushed = remote::push(repo, std::string("origin"), account, cancel, progress);
        !pushed) {
        const Error& failed = pushed.error();
        return partial(failed,
                       format("El repo se creó en GitHub, pero falta subir la rama: {} Pulsa "
                              "«Push» para completarlo.",
                              {failed.message}),
                       account->token, /*keep_detail=*/true);
    }
    return std::move(*created);
}

}  // namespace publish

}  // namespace lumvane::core
