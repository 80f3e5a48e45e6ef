/*
 * Runs Claude Code once as a supervised child process and turns its exit code and output into an
 * answer or an error in Spanish. complete() makes a folder for the run, starts the program in it
 * with the user text as its input and the system text as an argument, waits, and removes the
 * folder. A timeout or a cancellation is settled from how the run ended; only a run that ended
 * otherwise has its output read by read_run_report().
 */
#include "core/ai/claude_code.h"

#include <unistd.h>

#include <atomic>

#include "base/supervised_run.h"
#include "base/text.h"
#include "core/run_folder.h"
#include "failed.h"

namespace lumvane::core::ai {

namespace base = lumvane::base;
using base::json;
using Clock = std::chrono::steady_clock;

namespace {

uint64_t next_run_number() {
    // Atomic, so calls from several threads get different numbers; together with the process id
    // this keeps the folder prefixes of simultaneous runs apart.
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1);
}

// Finds substrings and minds the case, so the text must be lowered first; "limit" also matches
// "limited".
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// The last `n` Unicode scalar values of valid UTF-8 text.
std::string last_chars(const std::string& text, size_t n) {
    size_t start = text.size();
    // Each round steps back over continuation bytes (10xxxxxx) to a lead byte, so no character is
    // cut. For "añb" and n = 2 the start goes from 4 to 3, then over byte 2 to 1, which leaves
    // "ñb". A text shorter than n comes back whole.
    for (size_t count = 0; start > 0 && count < n; ++count) {
        do {
            --start;
        } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
    }
    return text.substr(start);
}

// Output as text: bytes that are not valid UTF-8 count as nothing.
std::string as_text(std::string bytes) {
    return base::is_valid_utf8(bytes) ? std::move(bytes) : std::string();
}

std::filesystem::path temp_root() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : p;
}

// The arguments after `extra_args`.
std::vector<std::string> print_mode_args(const std::string& model, const std::string& system) {
    std::string chosen(base::trim(model));
    if (chosen.empty()) chosen = "haiku";
    return {"-p",
            "--model",
            chosen,
            "--tools",
            "",
            "--setting-sources",
            "",
            "--strict-mcp-config",
            "--no-session-persistence",
            "--output-format",
            "json",
            "--system-prompt",
            system};
}

// How a finished run ends: the answer, or the failure its report text names.
Result<std::string> read_run_report(int exit_code, const std::string& out, const std::string& err) {
    // Output that is not JSON gives a discarded value: the result stays empty and the run is not
    // clean, even with exit code 0.
    json parsed = json::parse(base::trim(out), nullptr, false);
    std::string result;
    bool is_error = false;
    if (parsed.is_object()) {
        auto r = parsed.find("result");
        if (r != parsed.end() && r->is_string())
            result = std::string(base::trim(r->get_ref<const std::string&>()));
        auto e = parsed.find("is_error");
        is_error = e != parsed.end() && e->is_boolean() && e->get<bool>();
    }
    bool clean = exit_code == 0 && !parsed.is_discarded() && !is_error;
    if (clean && !result.empty()) return result;

    // A good answer has returned by now, so one that merely mentions a limit or a login is never
    // taken for a failure. The program's own result text is preferred to stderr.
    std::string report = !result.empty() ? result : std::string(base::trim(err));
    std::string lower = base::to_lower(report);
    // Tested before the limit words, so a report that holds both kinds asks the user to log in.
    if (contains_any(lower, {"login", "log in", "api key", "not logged"})) {
        return failed(
            "Claude Code no tiene la sesión iniciada. Abre una terminal, ejecuta «claude» e "
            "inicia sesión.");
    }
    if (contains_any(lower, {"limit", "quota"})) {
        return failed("Has alcanzado el límite de uso de tu plan de Claude. Inténtalo más tarde.");
    }
    if (!clean) {
        return failed("Claude Code devolvió un error: " +
                      (report.empty() ? std::string("sin detalles") : last_chars(report, 300)));
    }
    // Left for a run that ended well, with an empty result and none of the words above in stderr.
    return failed("Respuesta de IA vacía.");
}

}  // namespace

Result<std::string> ClaudeCode::complete(const std::string& system, const std::string& user) {
    std::string prefix = base::format(
        "lumvane-ai-{}-{}-", {std::to_string(::getpid()), std::to_string(next_run_number())});
    auto folder = RunFolder::create(run_root.empty() ? temp_root() : run_root, prefix);
    if (!folder) return std::move(folder).error();

    base::Supervision run;
    run.spawn.program = program.string();
    run.spawn.args = extra_args;
    for (auto& a : print_mode_args(model, system)) run.spawn.args.push_back(std::move(a));
    // The child works inside this folder, so it may be removed only when the start has failed or
    // wait() has returned.
    run.spawn.cwd = folder->path();
    run.spawn.env = env;
    run.input = user;
    run.cancel = cancel;
    run.time_limit = time_limit;
    run.poll_interval = poll_interval;
    auto child = base::SupervisedChild::start(std::move(run));
    if (!child) {
        folder->remove();
        return failed("No se pudo ejecutar Claude Code: " + child.error());
    }
    auto ended = child->wait();
    folder->remove();
    if (!ended) return Error::io(ended.error());
    if (ended->end == base::RunEnd::TimedOut) return failed("Claude Code no respondió a tiempo.");
    if (ended->end == base::RunEnd::Cancelled) {
        // Keeps its own code instead of AiFailed, so callers can tell the user's choice from a
        // failure.
        return Error::make(ErrorCode::Cancelled, "Operación cancelada.");
    }
    const int exit_code = ended->status.code_or_minus_one();
    // Invalid UTF-8 becomes empty text here, which last_chars() relies on when it cuts the report.
    std::string out_text = as_text(std::move(ended->out));
    std::string err_text = as_text(std::move(ended->err));
    return read_run_report(exit_code, out_text, err_text);
}

}  // namespace lumvane::core::ai
