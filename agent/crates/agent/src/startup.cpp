/*
 * Runs the engine from its command line to its exit code. run_engine settles the data directory,
 * opens the store, looks for git and then reads requests line by line. serve_line answers
 * malformed input and shut-down on the reading thread and gives every other request a thread of
 * its own, which calls handle_request. Those threads share the agent, while the thread list
 * belongs to the reading loop alone. When the loop ends, the remaining threads are joined before
 * the function returns.
 */
#include "startup.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "agent.h"
#include "base/process.h"
#include "base/text.h"
#include "core/defaults.h"
#include "link.h"

namespace lumvane_agent {

namespace fs = std::filesystem;
using lumvane_core::Git;

// Unknown arguments are skipped, and so is a final "--data-dir" with no value. The value is taken
// as it stands: in "--data-dir --version" the second word is the directory and no version is
// printed.
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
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
    // A relative or empty XDG_DATA_HOME is ignored, and HOME is tried next.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "Lumvane";
    const fs::path rel = fs::path(".local") / "share" / "Lumvane";
    if (const char* home = std::getenv("HOME")) return fs::path(home) / rel;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / rel;
}

namespace {

// stat follows symbolic links, so a link to a git binary passes and a directory named git does
// not.
bool is_regular_file(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<Git> probe_git(const std::string& candidate) {
    if (!is_regular_file(candidate)) return std::nullopt;
    lumvane::base::SpawnSpec spec;
    spec.program = candidate;
    spec.args = {"--version"};
    auto r = lumvane::base::run_capture(spec);
    if (!r || r->exit_code != 0) return std::nullopt;
    std::string out = lumvane::base::lossy_utf8(r->out);
    if (!out.starts_with("git version")) return std::nullopt;
    // trim drops the line end, and the loop then removes the 12 characters of "git version ",
    // leaving just the version text.
    std::string_view v = lumvane::base::trim(out);
    while (v.starts_with("git version ")) v.remove_prefix(12);
    return Git{candidate, std::string(v)};
}

// If the database cannot be opened the engine goes on with one in memory, whose content is lost at
// exit. Only when that fails too does the process end, with code 1.
lumvane_core::Store open_store(const fs::path& data_dir) {
    auto store = lumvane_core::Store::open_in(data_dir);
    if (store) return std::move(*store);
    std::cerr << "lumvane-agent: " << store.error().display() << "; usando base de datos en memoria"
              << std::endl;
    auto memory = lumvane_core::Store::open(":memory:");
    if (!memory) {
        std::cerr << "lumvane-agent: " << memory.error().display() << std::endl;
        std::exit(1);
    }
    return std::move(*memory);
}

// The flag is shared by the thread and the list, so it stays valid while the vector moves its
// elements or erases them.
struct RequestThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

// One request line: false ends the loop (shut-down).
bool serve_line(const AgentPtr& agent, const std::string& line,
                std::vector<RequestThread>& threads) {
    if (lumvane::base::trim(line).empty()) return true;
    // The false turns exceptions off; bad text gives a discarded value instead, tested next.
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded()) {
        agent->send(parse_error_response());
        return true;
    }
    if (!value.is_object() || !value.contains("method") || !value["method"].is_string()) {
        json id = value.is_object() && value.contains("id") ? value["id"] : json(nullptr);
        agent->send(invalid_request_response(id));
        return true;
    }
    std::string method = value["method"].get<std::string>();
    std::optional<json> id;
    if (value.contains("id")) id = value["id"];
    // Handled here and not in a request thread, because only the reading loop can stop itself.
    // Requests already running are still joined by run_engine, so their answers may follow this
    // one.
    if (method == "agent.shutdown") {
        agent->send(success_response(id ? *id : json(nullptr), json{{"ok", true}}));
        return false;
    }
    json params = value.contains("params") ? value["params"] : json(nullptr);

    // Joins the threads that are done, so the list does not grow with every request served. The
    // flag is the last thing a thread sets, so the join is short; erasing an entry without it
    // would destroy a joinable std::thread and terminate the process.
    std::erase_if(threads, [](RequestThread& t) {
        if (!t.finished->load()) return false;
        t.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The lambda owns its copies because the thread outlives this call and the line it came from.
    std::thread t([agent, method = std::move(method), params = std::move(params), id, finished] {
        handle_request(agent, method, params, id);
        finished->store(true);
    });
    threads.push_back({std::move(t), finished});
    return true;
}

// A line ends at "\n"; one "\r" before it goes too; a last line without "\n" counts.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    // Nothing read at all means end of input. A lone "\n" has set any, so it gives an empty line
    // and true, which serve_line skips.
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

lumvane_core::Result<Git> find_git() {
    // The order is the precedence: LUMVANE_GIT, the fixed places, then PATH. The first candidate
    // that probe_git accepts wins, so a bad LUMVANE_GIT falls through to the next one.
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("LUMVANE_GIT")) candidates.emplace_back(env);
    for (const char* fixed : {"/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git"}) {
        candidates.emplace_back(fixed);
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        for (;;) {
            size_t colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            // Joined as paths: "/usr/bin/" gives "/usr/bin/git", "" gives "git".
            candidates.push_back((fs::path(dir) / "git").string());
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& c : candidates) {
        if (auto git = probe_git(c)) return *git;
    }
    return lumvane_core::Error::make(
        lumvane_core::ErrorCode::GitNotFound,
        std::string("Git no está instalado. Instálalo con `sudo apt install git` o desde ") +
            lumvane_core::defaults::kGitDownloadPage + ".");
}

int run_engine(const std::vector<std::string>& args, std::FILE* in, std::FILE* out) {
    CommandLine cl = parse_command_line(args);
    if (cl.version) {
        std::fprintf(out, "%s\n", kVersionLine);
        std::fflush(out);
        return 0;
    }
    fs::path data_dir = cl.data_dir ? fs::path(*cl.data_dir) : default_data_dir();
    lumvane_core::Store store = open_store(data_dir);
    // find_git's result is passed on whole, error included, so a machine without git still gets a
    // running engine.
    auto agent = std::make_shared<Agent>(data_dir, std::move(store), find_git(),
                                         lumvane_core::GitHub::from_env(),
                                         std::make_shared<OutputWriter>(out));

    std::vector<RequestThread> threads;
    std::string line;
    while (read_line(in, line)) {
        // A line that is not UTF-8 ends the input like end of file.
        if (!lumvane::base::is_valid_utf8(line)) break;
        if (!serve_line(agent, line, threads)) break;
    }
    // Threads must be joined before the vector is destroyed, and this also lets pending answers be
    // written.
    for (auto& t : threads) t.thread.join();
    return 0;
}

}  // namespace lumvane_agent
