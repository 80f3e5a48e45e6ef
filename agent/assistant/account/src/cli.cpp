/*
 * Runs the program as a supervised child and remembers its version. cli_version looks in the
 * shared map first, and only on a miss calls run_once, parses the output and stores the answer;
 * the task overload runs that same probe on a blocking thread. The map's lock is not held while
 * the child runs, so a slow probe does not hold up other lookups.
 */
#include "assistant/account/cli.h"

#include "assistant/cli/process.h"
#include "base/supervised_run.h"
#include "base/text.h"

namespace lumvane::assistant::account::cli {

namespace base = lumvane::base;

Versions versions() {
    static std::mutex lock;
    static std::map<std::string, Version> VERSIONS;
    // The lock travels inside the returned handle, so a thread must let go of one handle before it
    // calls versions() again.
    return Versions(std::unique_lock(lock), VERSIONS);
}

base::Expected<Output, std::string> ClaudeCli::run_once(
    const std::vector<std::string>& extra) const {
    base::Supervision s;
    s.spawn.program = program.native();
    s.spawn.args = args;
    s.spawn.args.insert(s.spawn.args.end(), extra.begin(), extra.end());
    s.spawn.env = env;
    s.spawn.stdin_mode = base::StdinMode::Null;
    s.time_limit = limit;
    // Standard error is read by the run and dropped here.
    auto child = lumvane::assistant::cli::process::retrying(s);
    if (!child) return base::unexpected(child.error());
    auto outcome = child->wait();
    if (!outcome) return base::unexpected(outcome.error());
    if (outcome->end == base::RunEnd::TimedOut)
        return base::unexpected("still running after " + std::to_string(limit.count()) +
                                " ms; its process group was killed");
    return Output{outcome->status, std::move(outcome->out)};
}

base::rt::Async<std::optional<Version>> ClaudeCli::cli_version(const base::rt::Handle& rt) const {
    // Copies the whole command into the task, so the caller's object may go away before the probe
    // runs.
    return rt.spawn_blocking([cli = *this] { return cli.cli_version(); });
}

std::optional<Version> ClaudeCli::cli_version() const {
    const std::string key = base::lossy_utf8_path(program);
    {
        Versions cache = versions();
        if (auto it = cache->find(key); it != cache->end()) return it->second;
    }
    auto run = run_once({"--version"});
    if (!run || run->status.code != 0) return std::nullopt;
    std::optional<Version> version = cli_version::parse(base::lossy_utf8(run->out));
    if (!version) return std::nullopt;
    // Two callers that both missed may each run the probe; the later answer replaces the earlier
    // one.
    versions()->insert_or_assign(key, *version);
    return version;
}

}  // namespace lumvane::assistant::account::cli
