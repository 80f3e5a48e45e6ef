/*
 * Prepares the private folder of one git run: optionally a trace file, and for an account a
 * credential server with the configuration that leads git to it. The path goes from the account to
 * the server's socket, from there into a shell helper, and from that into the quoted configuration
 * text. The server starts before the configuration is written, and an error on the way returns no
 * RunFiles.
 */
#include "run_files.h"

#include <unistd.h>

#include <sys/un.h>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/git/git.h"

namespace lumvane::core {

namespace fs = std::filesystem;

namespace {

// Atomic, so runs started from several threads get different numbers; the process id in the prefix
// tells engines apart.
uint64_t next_run_number() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1);
}

// A shell word that stands for `text` exactly.
std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// A value of git's configuration files, in double quotes.
std::string config_value(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// For GitHub's public address only, and clearing any helper configured
// before it: git's own cache helper, asked only for "get", reading from the
// engine's socket. The socket's path is all it holds.
std::string credential_config(const fs::path& git, const fs::path& socket) {
    const std::string program = git.is_absolute() ? single_quoted(git.string()) : "git";
    // Two layers of quoting, in this order: paths are quoted for the shell here, then config_value
    // escapes the whole helper for git's configuration.
    const std::string helper = "!f() { test \"$1\" = get || exit 0; exec " + program +
                               " credential-cache --socket " + single_quoted(socket.string()) +
                               " get; }; f";
    std::string config("[credential \"");
    config.append(kPublicGithubWeb).append("\"]\n\thelper =\n\thelper = ");
    config.append(config_value(helper)).append("\n");
    return config;
}

Result<Unit> write_new_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after closing, since buffered text may fail only when it is flushed.
    if (!out) return Error::io("no se pudo escribir " + path.string());
    return Unit{};
}

}  // namespace

Result<RunFiles> RunFiles::create(bool trace, const std::optional<GithubAccount>& account,
                                  const fs::path& git) {
    const std::string prefix =
        "lumvane-git-" + std::to_string(::getpid()) + "-" + std::to_string(next_run_number()) + "-";
    // The longest path inside: "<parent>/<prefix>XXXXXX/socket".
    const size_t inside = prefix.size() + std::string("XXXXXX/socket").size() + 1;
    std::optional<Result<RunFolder>> made;
    for (const fs::path& parent : private_run_parents()) {
        // The ">=" keeps a byte for the closing NUL. With the prefix "lumvane-git-4242-0-" (19
        // characters) `inside` is 19 + 13 + 1 = 33, so where sun_path has 108 bytes the parent may
        // have up to 74.
        if (parent.string().size() + inside >= sizeof(sockaddr_un::sun_path)) continue;
        made.emplace(RunFolder::create(parent, prefix));
        if (*made) break;
    }
    // Nothing was even tried: no parent was short enough. If some were tried and failed, the last
    // failure is returned instead.
    if (!made) return Error::io(std::make_error_code(std::errc::filename_too_long));
    if (!*made) return std::move(*made).error();
    RunFiles files(std::move(**made));
    if (trace) {
        if (auto file = TraceFile::create(files.folder_.path() / "trace")) {
            files.trace_.emplace(std::move(*file));
        }
    }
    if (account) {
        const fs::path socket = files.folder_.path() / "socket";
        auto server = CredentialServer::start(socket, *account);
        if (!server) return std::move(server).error();
        files.credentials_ = std::move(*server);
        LV_TRY(write_new_file(files.folder_.path() / "config", credential_config(git, socket)));
    }
    return files;
}

std::optional<fs::path> RunFiles::config() const {
    if (!credentials_) return std::nullopt;
    return folder_.path() / "config";
}

}  // namespace lumvane::core
