// The GitHub REST calls: the signed-in user and repository creation.
#include "base/text.h"
#include "core/github/github.h"

namespace lumvane::core {

using lumvane::base::json;

namespace {

// A header value must stay one line: a token with control characters could
// add headers of its own, and GitHub would refuse it anyway.
bool fits_in_header(const std::string& token) {
    // The bytes are read as unsigned because, where char is signed, those from 0x80 up would be
    // negative and fail the test for being below 0x20.
    for (unsigned char c : token) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Recognises a taken name by the wording of GitHub's error entries: {"errors":[{"message":"name
// already exists on this account"}]} gives true. A body of another shape gives false, and
// create_repo() then reports a general refusal.
bool names_taken(const json& body) {
    if (!body.is_object()) return false;
    auto errors = body.find("errors");
    if (errors == body.end() || !errors->is_array()) return false;
    for (const auto& e : *errors) {
        const json* m = github::string_member(e, "message");
        if (m && m->get_ref<const std::string&>().find("already exists") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The token is checked before the request is built, so one that cannot go in a header costs no
// network call. The status is left for the caller to judge.
Result<GithubAnswer> GitHub::rest(const std::string& method, const std::string& path,
                                  const std::string& token, std::string body) const {
    if (!fits_in_header(token)) return Error::make(ErrorCode::AuthFailed, github::kReconnect);
    HttpRequest req;
    req.method = method;
    req.url = api_base + path;
    req.headers = {{"Authorization", "Bearer " + token},
                   {"Accept", "application/vnd.github+json"},
                   {"X-GitHub-Api-Version", "2022-11-28"},
                   {"User-Agent", "Lumvane"}};
    // This test has to come before the move below, which leaves body without a dependable value. A
    // GET from user() passes an empty body and so sends no Content-Type.
    if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(body);
    return github::read(http->send(req));
}

Result<std::string> GitHub::user(const std::string& token) const {
    auto answer = rest("GET", "/user", token, {});
    if (!answer) return std::move(answer).error();
    // The status is judged before the login is read, so a refusal is reported as such and not as
    // an unexpected answer.
    LV_TRY(github::check_status(answer->status, answer->body, token));
    const json* login = github::string_member(answer->body, "login");
    if (!login) return Error::make(ErrorCode::GitFailed, github::kUnexpectedAnswer);
    return login->get<std::string>();
}

Result<CreatedRepo> GitHub::create_repo(const std::string& token, const std::string& name,
                                        const std::string& description, bool is_private) const {
    // A bad name is refused here, before anything is asked of GitHub.
    LV_TRY(github::validate_repo_name(name));
    json request{{"description", description}, {"name", name}, {"private", is_private}};
    auto answer = rest("POST", "/user/repos", token, lumvane::base::dump_compact(request));
    if (!answer) return std::move(answer).error();
    // 422 is handled ahead of check_status() so that a taken name gets its own code, RemoteExists,
    // and other refused values come back as InvalidParams with GitHub's explanation.
    if (answer->status == 422) {
        if (names_taken(answer->body)) {
            return Error::make(ErrorCode::RemoteExists,
                               "Ya tienes un repo con ese nombre en GitHub.");
        }
        return Error::make(ErrorCode::InvalidParams,
                           lumvane::base::format("GitHub no acepta el repo: {}",
                                                 {github::github_message(answer->body, token)}));
    }
    LV_TRY(github::check_status(answer->status, answer->body, token));
    CreatedRepo created;
    // Both addresses must be present as strings; publish() hands clone_url straight to
    // remote::add().
    for (auto [key, field] :
         {std::pair{"html_url", &created.url}, std::pair{"clone_url", &created.clone_url}}) {
        const json* v = github::string_member(answer->body, key);
        if (!v) return Error::make(ErrorCode::GitFailed, github::kUnexpectedAnswer);
        *field = v->get<std::string>();
    }
    return created;
}

}  // namespace lumvane::core
