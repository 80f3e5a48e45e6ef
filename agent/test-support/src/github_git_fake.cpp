#include "testing/github_git_fake.h"

#include <fstream>
#include <sstream>

#include "testing/git_fixture.h"

namespace lumvane::testing {

namespace fs = std::filesystem;

GithubGitFake::GithubGitFake(const std::string& user, const std::string& token,
                             const std::vector<std::pair<std::string, std::string>>& redirects) {
    fs::create_directories(dir_ / "root");
    fs::create_directories(dir_ / "tls");
    std::vector<std::string> args = {(dir_ / "root").string(), "--log",
                                     (dir_ / "requests.log").string(), "--tls-dir",
                                     (dir_ / "tls").string()};
    for (const auto& [from, to] : redirects)
        args.insert(args.end(), {"--redirect", from + "=" + to});
    server_ =
        std::make_unique<FakeService>("git_http_server.py", std::move(args),
                                      std::vector<std::pair<std::string, std::string>>{
                                          {"FAKE_GIT_USER", user}, {"FAKE_GIT_TOKEN", token}});
    // Has to follow the start of the service, whose port is known only once its constructor
    // returns.
    write_file(dir_ / "gitconfig", "[http]\n\tproxy = " + server_->base_url() + "\n");
}

fs::path GithubGitFake::bare(const std::string& owner, const std::string& name) {
    fs::path p = dir_ / "root" / owner / (name + ".git");
    // init runs inside this folder, so the folder must exist first.
    fs::create_directories(p);
    git_ok(p, {"init", "-q", "--bare", "-b", "main"});
    return p;
}

std::string GithubGitFake::url(const std::string& owner, const std::string& name) {
    return "https://github.com/" + owner + "/" + name + ".git";
}

std::vector<std::pair<std::string, std::string>> GithubGitFake::git_env() const {
    // An inherited proxy exclusion could send git to the real host.
    return {{"GIT_CONFIG_GLOBAL", (dir_ / "gitconfig").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_SSL_CAINFO", (dir_ / "tls" / "ca.pem").string()},
            {"NO_PROXY", ""},
            {"no_proxy", ""}};
}

std::vector<base::json> GithubGitFake::requests() const {
    return read_json_lines(dir_ / "requests.log");
}

std::vector<fs::path> files_containing(const fs::path& root, const std::string& needle) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code an unreadable root or a failed step ends the walk instead of throwing,
    // and the files found so far are returned.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::stringstream content;
        content << f.rdbuf();
        // The file is searched as one block of bytes, so a needle that spans lines or sits in
        // binary data is found too. A file that cannot be opened reads as empty.
        if (content.str().find(needle) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

}  // namespace lumvane::testing
