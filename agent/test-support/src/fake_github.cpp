/*
 * Starts the fake GitHub script and learns what it received through a log file in dir_. The
 * constructor hands the script the paths of the scenario, the repositories and the log; requests()
 * parses that log afresh on each call, and requests_to() and wait_for_request() filter and poll
 * its result.
 */
#include "testing/fake_github.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace lumvane::testing {

FakeGithub::FakeGithub(const base::json& scenario, std::filesystem::path repos)
    : repos_(repos.empty() ? dir_ / "repos" : std::move(repos)) {
    // Written before the start, because the script is given this path as an argument.
    write_file(dir_ / "scenario.json", base::dump_compact(scenario));
    std::filesystem::create_directories(repos_);
    server_ = std::make_unique<FakeService>(
        "fake_github.py",
        std::vector<std::string>{(dir_ / "scenario.json").string(), repos_.string(),
                                 (dir_ / "requests.log").string()});
}

std::vector<base::json> FakeGithub::requests() const {
    std::vector<base::json> out;
    // While there is no log yet the stream does not open, the loop is skipped and the result is
    // empty.
    std::ifstream log(dir_ / "requests.log");
    std::string line;
    while (std::getline(log, line)) {
        // Parses without throwing: a line caught half written is left out, and a later call can
        // read it whole.
        auto v = base::json::parse(line, nullptr, false);
        if (!v.is_discarded()) out.push_back(std::move(v));
    }
    return out;
}

std::vector<base::json> FakeGithub::requests_to(const std::string& method,
                                                const std::string& path) const {
    std::vector<base::json> out;
    for (auto& r : requests()) {
        if (r["method"] == method && r["path"] == path) out.push_back(std::move(r));
    }
    return out;
}

bool FakeGithub::wait_for_request(const std::string& method, const std::string& path) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (requests_to(method, path).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::filesystem::path FakeGithub::bare(const std::string& login, const std::string& name) const {
    // Only builds the path; it does not check that the repository exists.
    return repos_ / login / (name + ".git");
}

void FakeGithub::open_gate() const {
    write_file(gate(), "open");
}

}  // namespace lumvane::testing
