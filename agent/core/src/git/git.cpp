#include "core/git/git.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/supervised_run.h"
#include "base/text.h"
#include "core/redact.h"
#include "run_files.h"

namespace lumvane::core {

using lumvane::base::SpawnSpec;

namespace {

const std::vector<std::pair<std::string, std::string>>& fixed_env() {
    static const std::vector<std::pair<std::string, std::string>> kEnv = {
        {"LC_ALL", "C"},
        {"LANG", "C"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_PAGER", "cat"},
        {"GIT_EDITOR", "true"},
        {"GIT_MERGE_AUTOEDIT", "no"},
        {"GIT_OPTIONAL_LOCKS", "0"},
        // Output goes to a pipe that is read whole: without this, git flushes
        // after every log record, which costs a third of a long log's time.
        {"GIT_FLUSH", "0"},
        // Paths the engine passes are file names, never patterns: "a*" or
        // ":(top)x" must name exactly that file.
        {"GIT_LITERAL_PATHSPECS", "1"},
        // git frees zlib's state (about 256 KiB) after each object it
        // writes, and glibc hands the top of the heap back to the system
        // each time more than 128 KiB of it is free: staging 40,000 new
        // files shrank and grew the heap 160,000 times, which a virtual
        // machine can charge 200 µs each. With room kept spare at the top,
        // the heap is reused instead; reads keep the same few growths.
        {"MALLOC_TOP_PAD_", "4194304"},
    };
    return kEnv;
}

// The commands that run the repository's hooks, whose failure git reports in
// no words of its own (a pre-commit hook that refuses), or in words a hook
// can print too.
bool runs_hooks(const std::vector<std::string>& args) {
    static const char* const kCommands[] = {
        "commit", "merge",  "push",       "pull",     "fetch",       "clone",  "checkout",
        "switch", "rebase", "am",         "reset",    "cherry-pick", "revert", "branch",
        "tag",    "stash",  "update-ref", "worktree", "gc",
    };
    if (args.empty()) return false;
    for (const char* command : kCommands) {
        if (args.front() == command) return true;
    }
    return false;
}

const Error kCancelled = Error::make(ErrorCode::Cancelled, "Operación cancelada.");

// Cuts standard-error chunks into progress lines: "\n" and "\r" end a line,
// empty segments give no call, a last unterminated line gives none either.
class ProgressLines {
  public:
    explicit ProgressLines(ProgressFn fn) : fn_(std::move(fn)) {}
    void feed(std::string_view chunk) {
        for (char c : chunk) {
            if (c == '\n' || c == '\r') {
                if (!line_.empty()) {
                    fn_(std::string(lumvane::base::trim(lumvane::base::lossy_utf8(line_))));
                    line_.clear();
                }
            } else {
                line_.push_back(c);
            }
        }
    }

  private:
    ProgressFn fn_;
    std::string line_;
};

// Only a missing program is git not being there; anything else (an argument
// list too long, no memory, no processes left) is the system's own failure.
Error start_failure(const std::string& reason) {
    std::string message = "No se pudo ejecutar git: " + reason;
    for (int missing : {ENOENT, ENOTDIR}) {
        if (reason == std::strerror(missing)) return Error::make(ErrorCode::GitNotFound, message);
    }
    return Error::make(ErrorCode::Internal, message);
}

}  // namespace

std::string Output::text() const {
    return lumvane::base::lossy_utf8(stdout_bytes);
}

SpawnSpec Git::command(const std::filesystem::path& folder,
                       const std::vector<std::string>& args) const {
    SpawnSpec spec;
    spec.program = path.string();
    // A repository's configuration may name a program for git to start on a
    // mere read (core.fsmonitor on every status and diff, gpg.program when
    // log.showSignature asks to verify each commit): the engine's runs never
    // start it.
    spec.args = {"-c", "core.quotepath=false",   "-c", "color.ui=false",
                 "-c", "core.pager=cat",         "-c", "core.fsmonitor=false",
                 "-c", "log.showSignature=false"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = folder;
    spec.env_drop = inherited_git_variables();
    spec.env_set = fixed_env();
    spec.stdin_mode = lumvane::base::StdinMode::Null;
    return spec;
}

Result<Output> Git::run_with(const std::filesystem::path& folder,
                             const std::vector<std::string>& args, const RunOptions& opts) const {
    if ((opts.cancel && opts.cancel->is_cancelled()) || (stop && stop->is_cancelled())) {
        return kCancelled;
    }

    // git's own account of the hooks it ran (read only when the run fails),
    // and the account's credentials: both in a folder of this run alone.
    const bool hooks = runs_hooks(args);
    std::optional<RunFiles> files;
    if (hooks || opts.github) {
        auto made = RunFiles::create(hooks, opts.github, path);
        if (made) {
            files.emplace(std::move(*made));
        } else if (opts.github) {
            return std::move(made).error();
        }
    }
    std::vector<std::string> full_args;
    // Only the configuration's path reaches git's command line, and through
    // it every hook's environment: neither the login, nor the token, nor the
    // helper.
    if (files && files->config()) full_args = {"-c", "include.path=" + files->config()->string()};
    full_args.insert(full_args.end(), args.begin(), args.end());
    SpawnSpec spec = command(folder, full_args);
    const TraceFile* trace = files ? files->trace() : nullptr;
    if (trace) spec.env_set.emplace_back("GIT_TRACE2_EVENT", trace->path().string());
    if (opts.network && std::getenv("GIT_SSH_COMMAND") == nullptr) {
        auto configured = text(folder, {"config", "--get", "core.sshCommand"});
        if (!configured || lumvane::base::trim(*configured).empty()) {
            spec.env_set.emplace_back("GIT_SSH_COMMAND", kDefaultSshCommand);
        }
    }

    // What git or a hook prints while holding the token reaches the app masked.
    ProgressFn progress = opts.progress;
    if (progress && opts.github) {
        progress = [fn = opts.progress, token = opts.github->token](const std::string& line) {
            fn(redact(line, token));
        };
    }
    std::optional<ProgressLines> lines;
    if (progress) lines.emplace(std::move(progress));

    lumvane::base::Supervision run;
    run.spawn = std::move(spec);
    run.time_limit = opts.timeout;
    run.drain = drain;
    // A stopped git gets a moment to remove its lock files (index.lock)
    // before the group is killed.
    run.term_grace = std::chrono::milliseconds(1000);
    if (opts.cancel && stop) {
        run.cancel = CancelToken::linked({*opts.cancel, *stop});
    } else if (opts.cancel) {
        run.cancel = opts.cancel;
    } else {
        run.cancel = stop;
    }
    if (lines) run.on_stderr = [&lines](std::string_view chunk) { lines->feed(chunk); };
    run.input = opts.input;

    // Past the cap nothing more is wanted: git is stopped as by a cancel.
    std::optional<CancelToken> capped;
    size_t seen = 0;
    if (opts.stdout_cap) {
        capped = CancelToken::make();
        run.cancel = run.cancel ? CancelToken::linked({*run.cancel, *capped}) : *capped;
        run.output_cap = *opts.stdout_cap;
        run.on_stdout = [&](std::string_view chunk) {
            seen += chunk.size();
            if (seen > *opts.stdout_cap) capped->cancel();
        };
    }

    auto child = lumvane::base::SupervisedChild::start(std::move(run));
    if (!child) return start_failure(child.error());
    const stale_lock::OwnRuns::Entry own =
        own_runs ? own_runs->add(child->pid(), folder) : stale_lock::OwnRuns::Entry();
    auto ended = child->wait();
    if (!ended) return Error::io(ended.error());
    if (ended->end == lumvane::base::RunEnd::Cancelled && capped && capped->is_cancelled() &&
        !(opts.cancel && opts.cancel->is_cancelled()) && !(stop && stop->is_cancelled())) {
        return Output{std::move(ended->out), lumvane::base::lossy_utf8(ended->err), 0};
    }
    if (ended->end == lumvane::base::RunEnd::Cancelled) return kCancelled;
    if (ended->end == lumvane::base::RunEnd::TimedOut) {
        return Error::make(ErrorCode::Timeout,
                           "La operación ha tardado demasiado y se ha detenido.");
    }

    std::string err_text = lumvane::base::lossy_utf8(ended->err);
    if (opts.github) err_text = redact(err_text, opts.github->token);
    const int exit_code = ended->status.code_or_minus_one();
    Output output{std::move(ended->out), std::move(err_text), exit_code};
    if (exit_code == 0) return output;
    // Without a trace that tells, any of git's forms may be a hook's.
    if (hooks) output.hook_failed = !trace || trace->hooks() != HookOutcome::AllSucceeded;
    for (int c : opts.ok_codes) {
        if (c == exit_code) return output;
    }
    Error failed = classify(output.stderr_text, args, opts.network, folder, output.hook_failed);
    if (opts.reread_failure) return opts.reread_failure(std::move(failed), output.hook_failed);
    return failed;
}

Result<std::string> Git::text(const std::filesystem::path& folder,
                              const std::vector<std::string>& args) const {
    auto r = run_with(folder, args, RunOptions{});
    if (!r) return std::move(r).error();
    return r->text();
}

std::optional<Git> probe(const std::filesystem::path& candidate, std::chrono::milliseconds limit) {
    lumvane::base::Supervision run;
    run.spawn.program = candidate.string();
    run.spawn.args = {"--version"};
    run.spawn.env_drop = inherited_git_variables();
    run.spawn.env_set = fixed_env();
    run.time_limit = limit;
    auto ended = lumvane::base::run_supervised(std::move(run));
    if (!ended || ended->end != lumvane::base::RunEnd::Exited || ended->status.code != 0) {
        return std::nullopt;
    }
    std::string out = lumvane::base::lossy_utf8(ended->out);
    if (!out.starts_with("git version")) return std::nullopt;
    std::string_view v = lumvane::base::trim(out);
    while (v.starts_with("git version ")) v.remove_prefix(12);
    return Git{candidate, std::string(v)};
}

bool Git::at_least() const {
    return version_at_least_2_38(version);
}

}  // namespace lumvane::core
