/*
 * Turns the command line and the environment into a running engine: it settles the data folder,
 * opens the store there, looks for a git that answers, and passes an Agent with its reader and
 * writer to serve(). run_engine sets the order, and "--version" leaves before any of that work.
 * The git search and the sweep of old run folders both have to end before the first request line
 * is read. A store that can't be opened is replaced by one in memory, while a failed git search
 * goes into the Agent as an error value.
 */
#include "startup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>

#include "agent.h"
#include "base/memory_reserve.h"
#include "base/process.h"
#include "base/text.h"
#include "core/defaults.h"
#include "core/run_folder.h"
#include "server.h"
#include "transport.h"

namespace lumvane::host {

namespace fs = std::filesystem;
using lumvane::core::Git;

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    // Unknown arguments are skipped without an error, and so is a "--data-dir" in last place,
    // which has no value. The value is taken as it stands: "--data-dir --version" names a folder
    // "--version". When the option is repeated, the last one wins.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--version") {
            cl.version = true;
            return cl;
        }
        if (args[i] == "--data-dir" && i + 1 < args.size()) {
            cl.data_dir = args[++i];
        }
    }
    return cl;
}

fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; a relative or empty value falls through to HOME.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "Lumvane";
    const fs::path rel = fs::path(".local") / "share" / "Lumvane";
    if (const char* home = std::getenv("HOME")) return fs::path(home) / rel;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / rel;
}

namespace {

// Enough for the requests under way to end and be answered.
constexpr size_t kMemoryReserve = 8 * 1024 * 1024;

bool is_regular_file(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a git binary passes and a folder called "git" does not.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

lumvane::core::Store open_store(const fs::path& data_dir) {
    auto store = lumvane::core::Store::open_in(data_dir);
    if (store) return std::move(*store);
    // Goes to stderr because standard output carries the protocol's lines. What is stored from
    // here on lasts only as long as the process.
    std::cerr << "lumvane-agent: " << store.error().display() << "; usando base de datos en memoria"
              << std::endl;
    auto memory = lumvane::core::Store::open(":memory:");
    if (!memory) {
        std::cerr << "lumvane-agent: " << memory.error().display() << std::endl;
        std::exit(1);
    }
    return std::move(*memory);
}

}  // namespace

lumvane::core::Result<Git> find_git() {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("LUMVANE_GIT")) candidates.emplace_back(env);
    for (const char* fixed : {"/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git"}) {
        candidates.emplace_back(fixed);
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        for (;;) {
            size_t colon = rest.find(':');
            // For "/a:/b" the first turn takes "/a" and removes three characters; the second finds
            // no colon, takes "/b" whole and ends the loop.
            std::string_view dir = rest.substr(0, colon);
            // Joined as paths: "/usr/bin/" gives "/usr/bin/git", "" gives "git".
            candidates.push_back((fs::path(dir) / "git").string());
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& c : candidates) {
        if (is_regular_file(c)) {
            // A candidate that fails its probe is passed over, even the one from LUMVANE_GIT, and
            // the search goes on.
            if (auto git = lumvane::core::probe(c)) return *git;
        }
    }
    // Built by appending: g++ 12 misreads the chained "+" as out of bounds.
    std::string message = "Git no está instalado. Instálalo con `sudo apt install git` o desde ";
    message += lumvane::core::defaults::kGitDownloadPage;
    message += ".";
    return lumvane::core::Error::make(lumvane::core::ErrorCode::GitNotFound, std::move(message));
}

int run_engine(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, int stop_fd) {
    CommandLine cl = parse_command_line(args);
    if (cl.version) {
        std::fprintf(out, "%s\n", kVersionLine);
        std::fflush(out);
        return 0;
    }
    // Kept back before any thread starts, for the moment memory runs out.
    lumvane::base::memory_reserve::keep(kMemoryReserve);
    fs::path data_dir = cl.data_dir ? fs::path(*cl.data_dir) : default_data_dir();
    // The git probe (a process run) and the store's opening overlap: the first
    // answer waits for the slower of the two, not for both.
    std::future<lumvane::core::Result<Git>> git = std::async(find_git);
    // An engine that was killed leaves its run folders behind.
    std::future<void> swept = std::async(std::launch::async, [] {
        for (const fs::path& parent : lumvane::core::private_run_parents()) {
            lumvane::core::remove_abandoned_run_folders(parent);
        }
    });
    lumvane::core::Store store = open_store(data_dir);
    auto agent = std::make_shared<Agent>(data_dir, std::move(store), git.get(),
                                         lumvane::core::GitHub::from_env(),
                                         std::make_shared<OutputWriter>(out));

    // Also rethrows here whatever the sweep threw.
    swept.get();
    LineReader input(::fileno(in), stop_fd);
    serve(agent, input);
    return 0;
}

}  // namespace lumvane::host
