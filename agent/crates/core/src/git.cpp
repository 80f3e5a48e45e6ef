/*
 * Runs the git program as a child process and turns its outcome into an Output or a typed Error.
 * command builds the arguments and environment shared by the runs; run_with adds credentials and
 * an SSH command where asked, then supervises the child: one reader takes standard output, another
 * standard error, while a loop watches for the end, cancellation and timeout. text is run_with
 * with default options, and run_with itself calls text to look up a setting. A given token is
 * masked in progress lines and in the error text.
 */
#include "core/git.h"

#include <signal.h>

#include <cstdlib>

#include "base/pipe_reader.h"
#include "base/text.h"
#include "core/redact.h"

namespace lumvane_core {

using lumvane::base::PipeReader;
using lumvane::base::SpawnSpec;

namespace {

// The C locale keeps git's messages in one language, which matters because run_with hands them to
// classify. The prompt and editor entries keep a child without standard input from waiting for a
// person.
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

// git calls the helper with an action as its first argument; only "get" prints anything, so store
// and erase do nothing. Login and token are read from the environment, so the command line holds
// just the variable names.
constexpr const char* kInlineHelper =
    "!f() { test \"$1\" = get || exit 0; echo \"username=$LUMVANE_GIT_USER\"; echo "
    "\"password=$LUMVANE_GIT_TOKEN\"; }; f";

const Error kCancelled = Error::make(ErrorCode::Cancelled, "Operación cancelada.");

// Cuts standard-error chunks into progress lines: "\n" and "\r" end a line,
// empty segments give no call, a last unterminated line gives none either.
class ProgressLines {
  public:
    explicit ProgressLines(ProgressFn fn) : fn_(std::move(fn)) {}
    // A line may span calls: "ab" and then "c\n" give one call with "abc", while "10%\r20%\n"
    // gives two calls.
    void feed(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\n' || c == '\r') {
                if (!line_.empty()) {
                    // Bytes are mended once the line is complete, so a character split between two
                    // chunks is whole again by then.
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

}  // namespace

std::string Output::text() const {
    return lumvane::base::lossy_utf8(stdout_bytes);
}

SpawnSpec Git::command(const std::filesystem::path& folder,
                       const std::vector<std::string>& args) const {
    SpawnSpec spec;
    spec.program = path.string();
    spec.args = {"-c", "core.quotepath=false", "-c", "color.ui=false", "-c", "core.pager=cat"};
    // git reads its own -c options only before the subcommand. The caller's arguments therefore go
    // last, and run_with can put further -c pairs in front of them.
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = folder;
    spec.env_set = fixed_env();
    spec.stdin_mode = lumvane::base::StdinMode::Null;
    return spec;
}

Result<Output> Git::run_with(const std::filesystem::path& folder,
                             const std::vector<std::string>& args, const RunOptions& opts) const {
    if (opts.cancel && opts.cancel->is_cancelled()) return kCancelled;

    std::vector<std::string> full_args;
    if (opts.github) {
        std::string key = std::string("credential.") + kPublicGithubWeb + ".helper";
        // An empty helper value makes git forget the helpers configured so far; the second pair
        // then adds the inline one, so for this address it alone is asked.
        full_args = {"-c", key + "=", "-c", key + "=" + kInlineHelper};
    }
    full_args.insert(full_args.end(), args.begin(), args.end());
    SpawnSpec spec = command(folder, full_args);
    if (opts.github) {
        spec.env_set.emplace_back("LUMVANE_GIT_USER", opts.github->login);
        spec.env_set.emplace_back("LUMVANE_GIT_TOKEN", opts.github->token);
    }
    // The user's own choice wins: first the environment variable, then core.sshCommand as seen
    // from this folder. The lookup goes through text, so RunOptions must keep network off by
    // default, or this would call itself without end.
    if (opts.network && std::getenv("GIT_SSH_COMMAND") == nullptr) {
        auto configured = text(folder, {"config", "--get", "core.sshCommand"});
        if (!configured || lumvane::base::trim(*configured).empty()) {
            spec.env_set.emplace_back("GIT_SSH_COMMAND", kDefaultSshCommand);
        }
    }

    auto child = lumvane::base::spawn(spec);
    if (!child) {
        return Error::make(ErrorCode::GitNotFound, "No se pudo ejecutar git: " + child.error());
    }

    // Both pipes need a reader while git runs, since a full pipe would block its next write.
    PipeReader out(std::move(child->stdout_pipe()));
    // What git or a hook prints while holding the token reaches the app masked.
    ProgressFn progress = opts.progress;
    if (progress && opts.github) {
        progress = [fn = opts.progress, token = opts.github->token](const std::string& line) {
            fn(redact(line, token));
        };
    }
    // Must be declared before err, whose callback refers to it: locals are destroyed in reverse
    // order, so the reader goes first.
    std::optional<ProgressLines> lines;
    if (progress) lines.emplace(std::move(progress));
    PipeReader err(
        std::move(child->stderr_pipe()),
        lines ? PipeReader::ChunkFn([&lines](const char* d, size_t n) { lines->feed(d, n); })
              : PipeReader::ChunkFn());

    auto start = std::chrono::steady_clock::now();
    std::optional<Error> failure;
    int exit_code = -1;
    bool killed = false;
    // Each turn waits up to 100 ms for standard error to end, so cancellation and timeout are
    // noticed at about that pace. try_wait covers a child that has exited while another process
    // still holds the pipe open.
    for (;;) {
        if (err.wait_for(std::chrono::milliseconds(100))) {
            auto st = child->wait();
            if (!st) {
                failure = Error::io(st.error());
            } else {
                exit_code = *st;
            }
            break;
        }
        auto st = child->try_wait();
        if (!st) {
            failure = Error::io(st.error());
            break;
        }
        if (st->has_value()) {
            exit_code = **st;
            break;
        }
        if (opts.cancel && opts.cancel->is_cancelled()) {
            failure = kCancelled;
        } else if (opts.timeout && std::chrono::steady_clock::now() - start > *opts.timeout) {
            failure = Error::make(ErrorCode::Timeout,
                                  "La operación ha tardado demasiado y se ha detenido.");
        }
        if (failure) {
            // SIGKILL cannot be caught, so the wait after it needs no limit of its own; it also
            // reaps the child.
            child->signal(SIGKILL);
            (void)child->wait();
            killed = true;
            break;
        }
    }

    if (failure) {
        // After a kill a grandchild may still hold the pipes: wait only a little.
        if (killed && !err.wait_for(reader_grace)) err.abandon();
        out.abandon();
        return std::move(*failure);
    }
    std::string err_text = lumvane::base::lossy_utf8(err.take());
    // Masked before the text reaches either Output or classify, so neither a result nor an error
    // message made from it carries the token.
    if (opts.github) err_text = redact(err_text, opts.github->token);
    Output output{out.take(), std::move(err_text), exit_code};
    if (exit_code == 0) return output;
    // Some commands answer through their exit code, as git diff --exit-code does with 1 for
    // differences. Codes the caller lists count as success and stay readable in exit_code.
    for (int c : opts.ok_codes) {
        if (c == exit_code) return output;
    }
    // classify gets the caller's args, without the credential options added above.
    return classify(output.stderr_text, args, opts.network);
}

Result<std::string> Git::text(const std::filesystem::path& folder,
                              const std::vector<std::string>& args) const {
    auto r = run_with(folder, args, RunOptions{});
    if (!r) return std::move(r).error();
    return r->text();
}

bool Git::at_least() const {
    return version_at_least_2_38(version);
}

}  // namespace lumvane_core
