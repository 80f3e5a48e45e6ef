#include "core/git/git.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>

#include "base/supervised_run.h"
#include "base/text.h"
#include "core/git/progress_line.h"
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
    };
    return kEnv;
}

// git frees zlib's state (about 256 KiB) after each object it writes, and
// glibc hands the top of the heap back to the system each time more than
// 128 KiB of it is free: staging 40,000 new files shrank and grew the heap
// 160,000 times, which a virtual machine can charge 200 µs each. With room
// kept spare at the top, the heap is reused instead. git hands its
// environment to what it starts, so only the staging commands, which run no
// hook, get it; reads keep the same few growths without it.
bool stages_files(const std::vector<std::string>& args) {
    return !args.empty() && (args.front() == "add" || args.front() == "update-index");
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

// Cuts standard-error chunks into lines ("\n" and "\r" end a line; a last
// unterminated one is not yet a line) and hands on git's progress lines
// among them, as they can be shown, at most once per `every`: a remote may
// print thousands a second, and only the latest state is worth showing. The
// line held back goes once its time has come, though no line follows it (a
// git waiting on the network or in a hook shows its latest state), and at
// the run's end. Other lines ("To …", "remote: Total …", which the remote's
// side may print after git's last state) pass by without taking the held
// line's place: the last state git printed always goes. A line longer than
// any progress line is dropped unread.
class ProgressLines {
  public:
    ProgressLines(ProgressFn fn, std::chrono::milliseconds every)
        : fn_(std::move(fn)), every_(every) {}
    void feed(std::string_view chunk) {
        while (!chunk.empty()) {
            const size_t end = chunk.find_first_of("\r\n");
            const std::string_view piece = chunk.substr(0, end);
            if (line_.size() + piece.size() > kLongest) {
                too_long_ = true;
                line_.clear();
            } else if (!too_long_) {
                line_.append(piece);
            }
            if (end == std::string_view::npos) return;
            line_ended();
            chunk.remove_prefix(end + 1);
        }
    }
    // The line held back, once its time has come.
    void tick() {
        const auto now = Clock::now();
        if (held_ && now >= next_) {
            send();
            next_ = now + every_;
        }
    }
    // The last line held back, if any.
    void finish() {
        if (held_) send();
    }

  private:
    static constexpr size_t kLongest = 4096;
    using Clock = std::chrono::steady_clock;

    void line_ended() {
        std::string shown;
        if (!too_long_) shown = lumvane::base::trim(lumvane::base::displayable(line_));
        if (read_progress(shown)) {
            held_ = std::move(shown);
            const auto now = Clock::now();
            if (now >= next_) {
                send();
                next_ = now + every_;
            }
        }
        line_.clear();
        too_long_ = false;
    }
    void send() {
        const std::string line = std::move(*held_);
        held_.reset();
        fn_(line);
    }

    ProgressFn fn_;
    std::chrono::milliseconds every_;
    std::string line_;
    bool too_long_ = false;
    std::optional<std::string> held_;
    Clock::time_point next_{};
};

// "512 bytes", "49,8 MB": decimal units, one decimal after a comma.
std::string size_text(size_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    size_t unit = 0;
    uint64_t scale = 1000;
    // Tenths of the unit, rounded: 999,96 kB reads 1,0 MB.
    while (unit + 1 < std::size(kUnits) && (bytes + scale / 20) / scale >= 1000) {
        scale *= 1000;
        ++unit;
    }
    const uint64_t tenths = (bytes + scale / 20) / (scale / 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + kUnits[unit];
}

// Standard error as it can be shown, with the note where bytes were left
// out, and the account's token masked.
std::string shown_stderr(const lumvane::base::RunOutcome& ended,
                         const std::optional<GithubAccount>& github) {
    const std::string_view err = ended.err;
    std::string text = lumvane::base::displayable(err.substr(0, ended.err_cut));
    if (ended.err_left_out > 0) {
        // The head may end inside a line (a long reason, kept from its
        // start), so inside the token too: its first bytes go with the rest.
        if (github) text.erase(without_secret_start(text, github->token).size());
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
        text.append(omission_note(ended.err_left_out)).push_back('\n');
    }
    text += lumvane::base::displayable(err.substr(ended.err_cut));
    if (github) text = redact(text, github->token);
    return text;
}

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

std::string omission_note(size_t bytes) {
    return "[… " + size_text(bytes) + (bytes == 1 ? " omitido …]" : " omitidos …]");
}

bool is_omission_note(std::string_view line) {
    return line.starts_with("[… ") &&
           (line.ends_with(" omitidos …]") || line.ends_with(" omitido …]"));
}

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
    if (stages_files(args)) spec.env_set.emplace_back("MALLOC_TOP_PAD_", "4194304");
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
    if (progress) lines.emplace(std::move(progress), opts.progress_every);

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
    if (lines) {
        run.on_stderr = [&lines](std::string_view chunk) { lines->feed(chunk); };
        run.on_wake = [&lines] { lines->tick(); };
    }
    run.input = opts.input;
    run.err_bounds = kStderrKept;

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

    // Registered as the engine's own from its start: a lock met meanwhile
    // must not count it as another program at work in the repository.
    auto start = [&] { return lumvane::base::SupervisedChild::start(std::move(run)); };
    auto [child, own] = own_runs ? own_runs->started(folder, start)
                                 : std::make_pair(start(), stale_lock::OwnRuns::Entry());
    if (!child) return start_failure(child.error());
    auto ended = child->wait();
    if (!ended) return Error::io(ended.error());
    if (lines) lines->finish();
    if (ended->end == lumvane::base::RunEnd::Cancelled && capped && capped->is_cancelled() &&
        !(opts.cancel && opts.cancel->is_cancelled()) && !(stop && stop->is_cancelled())) {
        return Output{std::move(ended->out), shown_stderr(*ended, opts.github), 0};
    }
    if (ended->end == lumvane::base::RunEnd::Cancelled) return kCancelled;
    if (ended->end == lumvane::base::RunEnd::TimedOut) {
        return Error::make(ErrorCode::Timeout,
                           "La operación ha tardado demasiado y se ha detenido.");
    }

    std::string err_text = shown_stderr(*ended, opts.github);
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
    // Never in a repository, where it would count as a git at work.
    run.spawn.cwd = "/";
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
